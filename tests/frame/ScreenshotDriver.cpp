// Takes the README's picture of the workbench: starts the frame against the virtual board, sends
// it the Download command as the toolbar button would, and photographs the X screen with
// ImageMagick's import once the flight is drawn. Run under xvfb-run:
//   xvfb-run -a -s "-screen 0 1200x800x24" build/dev/tests/frame_screenshot docs/workbench.png

#include "record/TvexDoc.h"
#include "shell/CommandTable.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxPrompt.h"
#include "shell/VirtualBoardLauncher.h"

#include <QApplication>
#include <QIcon>
#include <QProcess>
#include <QTimer>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("TVEX"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/tvex/tvex.svg")));
    std::setlocale(LC_NUMERIC, "C");
    if (argc < 2) {
        std::fprintf(stderr, "usage: frame_screenshot OUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);

    CMessageBoxPrompt prompt;
    CMainWindow window(prompt);
    prompt.SetParent(&window);
    window.resize(1180, 760);
    window.move(10, 10);
    window.show();

    CVirtualBoardLauncher board;
    if (!board.Start(QStringLiteral(TVEX_BINARY_DIR "/sim/tvex-sim"), {QStringLiteral("--duration"), QStringLiteral("40")})) {
        std::fprintf(stderr, "%s\n", board.Error().toLocal8Bit().constData());
        return 1;
    }
    window.ShowVirtualBoard(board.PortNumber(), board.PtyPath());
    int status = 1;
    QTimer::singleShot(1000, &window, [&] {
        if (!window.RunCommand(ID_DOWNLOAD) || !window.Document().HasData()) {
            std::fprintf(stderr, "the download brought no flight\n");
            app.exit(1);
            return;
        }
        QTimer::singleShot(1500, &window, [&] {
            status = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), out});
            app.exit(status);
        });
    });
    app.exec();
    return status;
}
