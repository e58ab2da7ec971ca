/*
 * Runs the virtual board program as a child process, reads the pseudo-terminal path it prints on
 * its first line, turns that path into a port number and installs it as this session's board port.
 * The destructor undoes both steps. PortNumber and PtyPath mean something only after Start returns
 * true; on any failure Error holds the reason.
 */
#include "shell/VirtualBoardLauncher.h"

#include "link/PortFactory.h"
#include "link/PortSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <string>

#ifdef __linux__
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

CVirtualBoardLauncher::~CVirtualBoardLauncher()
{
    // The session port is cleared only while it still equals the one Start set, so a port chosen
    // since then stays.
    if (m_Port != 0 && GetSessionBoardPort() == m_Port)
        SetSessionBoardPort(0);
    // QProcess::terminate asks the child to end; after 2 s it is killed, and the last wait lets
    // the process be reaped.
    if (m_Process.state() != QProcess::NotRunning) {
        m_Process.terminate();
        if (!m_Process.waitForFinished(2000))
            m_Process.kill();
        m_Process.waitForFinished(1000);
    }
}

QString CVirtualBoardLauncher::FindProgram()
{
    const QString dir = QCoreApplication::applicationDirPath();
    // Tried in this order; the first executable path wins, and cleanPath drops the ".." segment.
    for (const QString& candidate : {dir + "/tvex-sim", dir + "/sim/tvex-sim", dir + "/../sim/tvex-sim"})
        if (QFileInfo(candidate).isExecutable())
            return QDir::cleanPath(candidate);
    // Searched on PATH only when no fixed place matched; an empty result makes Start fail.
    return QStandardPaths::findExecutable(QStringLiteral("tvex-sim"));
}

bool CVirtualBoardLauncher::Start(const QString& program, const QStringList& args)
{
    const QString path = program.isEmpty() ? FindProgram() : program;
    if (path.isEmpty()) {
        m_Error = QStringLiteral("The virtual board (tvex-sim) was not found next to the workbench or on the PATH.");
        return false;
    }
    // The child's stderr goes straight to the workbench's stderr, so the stdout read below carries
    // only the board's own output.
    m_Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef __linux__
    // The board belongs to this run: when the workbench ends without its destructor (killed,
    // logged out, crashed), the kernel ends the board too instead of leaving it running.
    const pid_t parent = getpid();
    m_Process.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)  // the workbench went before the request was made
            _exit(1);
    });
#endif
    m_Process.start(path, args);
    if (!m_Process.waitForStarted(5000)) {
        m_Error = QStringLiteral("Could not start the virtual board %1: %2").arg(path, m_Process.errorString());
        return false;
    }
    // The first line names the pseudo-terminal.
    QByteArray line;
    // The line may arrive in pieces, so reading goes on until a newline; each wait is bounded, so
    // a silent child fails instead of blocking.
    while (!line.contains('\n')) {
        if (!m_Process.waitForReadyRead(5000)) {
            m_Error = QStringLiteral("The virtual board %1 did not report its port.").arg(path);
            return false;
        }
        line += m_Process.readAll();
    }
    // Only the first line counts: "PTY /dev/pts/7\nmore" becomes "PTY /dev/pts/7", and mid(4)
    // below strips the four-character prefix.
    line = line.left(line.indexOf('\n')).trimmed();
    if (!line.startsWith("PTY ")) {
        m_Error = QStringLiteral("The virtual board %1 answered \"%2\" instead of its port.").arg(path, QString::fromUtf8(line));
        return false;
    }
    m_Pty = QString::fromUtf8(line.mid(4));
    std::string error;
    m_Port = PortNumberFromText(m_Pty.toStdString(), false, error);
    if (m_Port <= 0) {
        m_Error = QString::fromStdString(error);
        return false;
    }
    // The port is published only after every check has passed.
    SetSessionBoardPort(m_Port);
    return true;
}
