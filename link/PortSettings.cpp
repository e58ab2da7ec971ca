#include "link/PortSettings.h"

#include "link/BoardPort.h"
#include "link/UsbDriver.h"

#include <QSettings>

#include <atomic>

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

namespace {
// The board port of this run only (the virtual board); 0 when the stored choice holds.
std::atomic<int> g_SessionBoardPort{0};
} // namespace

void SetSessionBoardPort(int portNumber)
{
    g_SessionBoardPort = portNumber;
}

int GetSessionBoardPort()
{
    return g_SessionBoardPort;
}

int GetBoardPortSetting()
{
    if (const int session = g_SessionBoardPort; session != 0)
        return session;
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
        // A port of this run only is never written into the settings.
        if (port != PORT_NONE && g_SessionBoardPort == 0)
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
            if (g_SessionBoardPort == 0)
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
    // The user's own choice ends the port of this run.
    g_SessionBoardPort = 0;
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
