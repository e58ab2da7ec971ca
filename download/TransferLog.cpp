/*
 * Keeps the keep-log choice in the application's QSettings and builds a dump path in the user's
 * writable data folder that does not yet exist, creating the folder if needed. An empty path means
 * no log can be written.
 */
#include "download/TransferLog.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const char* const kKey = "Download/KeepTransferLog";
} // namespace

bool KeepTransferLog()
{
    // A missing setting reads as false, so logging stays off until turned on.
    return QSettings(QStringLiteral("Velmor"), QStringLiteral("TVEX")).value(QLatin1String(kKey), false).toBool();
}

void SetKeepTransferLog(bool keep)
{
    QSettings(QStringLiteral("Velmor"), QStringLiteral("TVEX")).setValue(QLatin1String(kKey), keep);
}

std::string NewTransferLogPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    const QString folder = data + QStringLiteral("/Velmor/TVEX/transfer-logs");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return {};
    // The stamp is local time to the second.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = folder + QStringLiteral("/download-") + stamp + QStringLiteral(".dump");
    // Two downloads within one second keep both logs.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + QStringLiteral("/download-") + stamp + QStringLiteral("-%1.dump").arg(n);
    return path.toStdString();
}
