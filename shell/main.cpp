// The workbench: opens the data file named on the command line, if any.

#include "shell/MainWindow.h"
#include "shell/MessageBoxPrompt.h"

#include <QApplication>
#include <QCommandLineParser>

#include <clocale>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Velmor"));
    QCoreApplication::setApplicationName(QStringLiteral("TVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TVEX_VERSION_TEXT));
    // Qt takes the user's locale; numbers in files and board lines must keep their '.'.
    std::setlocale(LC_NUMERIC, "C");

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("TVEX workbench"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A .tvx data file to open."));
    parser.process(app);

    CMessageBoxPrompt prompt;
    CMainWindow window(prompt);
    prompt.SetParent(&window);
    window.show();
    if (!parser.positionalArguments().isEmpty())
        window.OpenFile(parser.positionalArguments().first().toStdString());
    return app.exec();
}
