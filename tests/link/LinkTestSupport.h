#pragma once
// Shared by the port tests: settings kept in a folder of the test's own (set before the first
// QSettings, which fixes its path for the whole process) and emptied for each test, and one
// application object for the tests that need an event loop or widgets.

#include "link/ComPortNames.h"
#include "link/UsbDriver.h"
#include "link/UsbWatch.h"
#include "support/SimFtdi.h"
#include "support/TempDir.h"

#include "support/QtApp.h"

#include <QApplication>
#include <QSettings>

#include <chrono>

inline void UseCleanSettings()
{
    static CTempDir home;
    static bool once = [] {
        home.UseAsConfigHome();
        return true;
    }();
    (void)once;
    QSettings settings("Velmor", "TVEX");
    settings.clear();
    settings.sync();
    ClearRunComBindings();
}

// Everything process-wide the port layer keeps, back to how a program starts.
inline void ResetLinkState()
{
    UseCleanSettings();
    UnloadUsbDriver();
    CSimFtdiBus::Clear();
    UsbWatchClear();
}

inline QApplication& TestApp()
{
    return TestApplication();
}

// Milliseconds that fn takes.
template <typename Fn>
long ElapsedMs(Fn&& fn)
{
    auto start = std::chrono::steady_clock::now();
    fn();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}
