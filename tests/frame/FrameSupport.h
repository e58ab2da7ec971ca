#pragma once

#include <QApplication>

inline void EnsureApplication()
{
    static int argc = 1;
    static char arg0[] = "frame_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        QCoreApplication::setOrganizationName("Velmor");
        QCoreApplication::setApplicationName("TVEX");
    }
}
