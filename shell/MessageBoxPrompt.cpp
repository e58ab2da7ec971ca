/*
 * Shows each prompt message as a modal QMessageBox and translates its icon, button set, default
 * button and result between the prompt's enums and Qt's. A call from a thread other than the
 * application's thread is passed to that thread and blocks until the user answers. The wait cursor
 * is Qt's override cursor and is changed only on the application's thread.
 */
#include "shell/MessageBoxPrompt.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QString>

namespace {
// Converts by length, so the view does not have to end in a terminating zero.
QString Text(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

PromptAnswer CMessageBoxPrompt::Message(std::string_view text, std::string_view title, PromptIcon icon,
                                        PromptButtons buttons, int defaultButton)
{
    // A worker thread (a port reopened during a download) may report too: its box is shown by
    // the user-interface thread while the worker waits for the answer.
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application instance, the box is shown on the calling thread.
    if (app && QThread::currentThread() != app->thread()) {
        // Stays Cancel unless the queued call runs and stores the real answer.
        PromptAnswer answer = PromptAnswer::Cancel;
        const std::string textCopy(text), titleCopy(title);
        // The lambda captures locals by reference. They stay valid because the blocking connection
        // waits until the lambda has run on the application thread, where the nested call takes
        // the direct path.
        QMetaObject::invokeMethod(
            app, [&] { answer = Message(textCopy, titleCopy, icon, buttons, defaultButton); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    QMessageBox box(m_Parent);
    box.setWindowTitle(Text(title));
    box.setText(Text(text));
    switch (icon) {
    case PromptIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case PromptIcon::Information: box.setIcon(QMessageBox::Information); break;
    case PromptIcon::Question: box.setIcon(QMessageBox::Question); break;
    case PromptIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case PromptIcon::Stop: box.setIcon(QMessageBox::Critical); break;
    }
    QList<QMessageBox::StandardButton> order;
    switch (buttons) {
    case PromptButtons::Ok: order = {QMessageBox::Ok}; break;
    case PromptButtons::OkCancel: order = {QMessageBox::Ok, QMessageBox::Cancel}; break;
    case PromptButtons::YesNo: order = {QMessageBox::Yes, QMessageBox::No}; break;
    case PromptButtons::YesNoCancel: order = {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}; break;
    case PromptButtons::RetryCancel: order = {QMessageBox::Retry, QMessageBox::Cancel}; break;
    }
    for (auto b : order)
        box.addButton(b);
    // The index counts into the order list above. For example, YesNoCancel with 1 makes No the
    // default, while 2 with OkCancel sets no default.
    if (defaultButton >= 0 && defaultButton < order.size())
        box.setDefaultButton(order[defaultButton]);
    // A wait cursor must not hide the box's buttons from the user.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    // Override cursors stack, so pushing an arrow and popping it afterwards brings back the wait
    // cursor.
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int result = box.exec();
    if (waiting)
        QApplication::restoreOverrideCursor();
    switch (result) {
    case QMessageBox::Ok: return PromptAnswer::Ok;
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    case QMessageBox::Retry: return PromptAnswer::Retry;
    case QMessageBox::Cancel: return PromptAnswer::Cancel;
    // The box was closed without a button, for example by Escape or the title bar.
    default: return buttons == PromptButtons::Ok ? PromptAnswer::Ok : PromptAnswer::Cancel; // closed
    }
}

namespace {
// False without an application instance, so BeginWait and EndWait then do nothing.
bool OnUserInterfaceThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

// The cursor belongs to the user-interface thread; a worker's wait shows nothing.
void CMessageBoxPrompt::BeginWait()
{
    // Each BeginWait on this thread pushes one cursor, which its EndWait pops.
    if (OnUserInterfaceThread())
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMessageBoxPrompt::EndWait()
{
    if (OnUserInterfaceThread())
        QApplication::restoreOverrideCursor();
}
