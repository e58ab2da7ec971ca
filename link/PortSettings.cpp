#include "link/PortSettings.h"

#include "link/BoardPort.h"
#include "link/UsbDriver.h"

#include <QSettings>

namespace {
// A missing value reads as -2, which no setting ever holds.
constexpr int kMissing = -2;

int ReadValue(const char* name, int fallback)
{
    QSettings settings("Velmor", "TVEX");
    bool ok = false;
    int value = settings.value(QString("Com/") + name, fallback).toInt(&ok);
    return ok ? value : fallback;
}

void WriteValue(const char* name, int value)
{
    QSettings settings("Velmor", "TVEX");
    settings.setValue(QString("Com/") + name, value);
    settings.sync();
}
} // namespace

int GetBoardPortSetting()
{
    int port = ReadValue("TVEX-board", kMissing);
    if (port == kMissing)
        return IsUsbDriverLoaded() ? PORT_USB : 1;
    if (port == PORT_USB && !IsUsbDriverLoaded())
        return PORT_NONE;
    return port;
}

int GetReceiverPortSetting()
{
    int port = ReadValue("TVEX-receiver", kMissing);
    if (port == kMissing) {
        port = GetBoardPortSetting();
        if (port != PORT_NONE)
            WriteValue("TVEX-receiver", port);
    }
    return port;
}

int GetExpansionsPortSetting()
{
    int port = ReadValue("TVEX-expansions", kMissing);
    if (port == kMissing) {
        int board = GetBoardPortSetting();
        if (board > 0) {
            port = board;
            WriteValue("TVEX-expansions", port);
        } else {
            port = 1;
        }
    }
    return port;
}

int GetReceiverChannelSetting()
{
    return ReadValue("TVEX-recChannel", 0);
}

void SetBoardPortSetting(int portNumber)
{
    WriteValue("TVEX-board", portNumber);
}

void SetReceiverPortSetting(int portNumber)
{
    WriteValue("TVEX-receiver", portNumber);
}

void SetExpansionsPortSetting(int portNumber)
{
    WriteValue("TVEX-expansions", portNumber);
}

void SetReceiverChannelSetting(int channel)
{
    WriteValue("TVEX-recChannel", channel);
}
