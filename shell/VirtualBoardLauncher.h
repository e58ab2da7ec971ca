#pragma once
// --virtual-board: runs tvex-sim beside the workbench and makes its pseudo-terminal the board
// port for this run only, so that every board command works without hardware. The user's saved
// port choice is never touched.

#include <QProcess>
#include <QString>
#include <QStringList>

class CVirtualBoardLauncher {
public:
    CVirtualBoardLauncher() = default;
    ~CVirtualBoardLauncher();
    CVirtualBoardLauncher(const CVirtualBoardLauncher&) = delete;
    CVirtualBoardLauncher& operator=(const CVirtualBoardLauncher&) = delete;

    // Starts program (empty: FindProgram) with args, waits for its "PTY <path>" line and binds
    // the path to a COM number. False with Error() set when any step fails.
    bool Start(const QString& program = QString(), const QStringList& args = {});
    int PortNumber() const { return m_Port; }
    const QString& PtyPath() const { return m_Pty; }
    const QString& Error() const { return m_Error; }

    // tvex-sim next to this program (installed or in the build tree), else from PATH.
    static QString FindProgram();

private:
    QProcess m_Process;
    int m_Port = 0;
    QString m_Pty;
    QString m_Error;
};
