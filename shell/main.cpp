// The workbench: opens the data file named on the command line, if any.

#include "link/UsbDriver.h"
#include "link/UsbWatch.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxPrompt.h"
#include "shell/VirtualBoardLauncher.h"
#include "views/TerminalView.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("TVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TVEX_VERSION_TEXT));
    QGuiApplication::setDesktopFileName(QStringLiteral("tvex-workbench"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tvex/tvex.svg")));
    // Qt takes the user's locale; numbers in files and board lines must keep their '.'.
    std::setlocale(LC_NUMERIC, "C");

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("TVEX workbench"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A .tvx data file to open."));
    const QCommandLineOption virtualBoard(
        QStringLiteral("virtual-board"),
        QStringLiteral("Start the virtual TVEX board (tvex-sim) and use it as the board port for this run."));
    const QCommandLineOption simArgs(QStringLiteral("sim-args"),
                                     QStringLiteral("Options for the virtual board, e.g. \"--model kappa --firmware 2.21\"."),
                                     QStringLiteral("options"));
    parser.addOption(virtualBoard);
    parser.addOption(simArgs);
    parser.process(app);

    CMessageBoxPrompt prompt;
    CMainWindow window(prompt);
    prompt.SetParent(&window);
    // A file named on the command line that cannot be opened ends the start, after its message.
    if (!parser.positionalArguments().isEmpty() && !window.OpenFile(parser.positionalArguments().first().toStdString()))
        return 1;
    window.show();

    UsbWatchClear();
    LoadUsbDriver();

    CVirtualBoardLauncher board;
    if (parser.isSet(virtualBoard)) {
        if (board.Start(QString(), QProcess::splitCommand(parser.value(simArgs))))
            window.ShowVirtualBoard(board.PortNumber(), board.PtyPath());
        else
            prompt.Message(board.Error().toStdString(), "TVEX", PromptIcon::Exclamation);
    }
    const int status = app.exec();
    // The terminal's reader may still be inside the driver: it ends before the driver goes.
    window.TerminalPage()->StopTerminal();
    UnloadUsbDriver();
    UsbWatchClear();
    return status;
}
