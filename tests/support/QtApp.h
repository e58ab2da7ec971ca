#pragma once
// The one QApplication of a GUI test program, made on first use (the offscreen platform comes
// from the test environment), with the settings names the workbench uses.

#include <QApplication>

inline QApplication& TestApplication()
{
    static int argc = 1;
    static char name[] = "tvex_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        QCoreApplication::setOrganizationName("Velmor");
        QCoreApplication::setApplicationName("TVEX");
    }
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}
