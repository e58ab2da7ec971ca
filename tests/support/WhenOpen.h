#pragma once
// Runs a check on the modal dialog a command opens, once it is open (GUI tests).

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>

template <typename Dlg>
void WhenOpen(std::function<void(Dlg&)> check)
{
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dlg = dynamic_cast<Dlg*>(modal);
        if (!dlg) {
            if (modal)
                modal->close();  // never leave the command waiting on a dialog nobody answers
            FAIL() << "the command did not open its dialog";
        }
        check(*dlg);
    });
}
