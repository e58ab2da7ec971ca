/*
 * Keeps every byte of a reception in its own file, written through a raw descriptor and renamed on
 * completion. Create picks a free time-stamped name and opens it with the ".part" suffix. Append
 * writes fully, retrying on interruption, and syncs at most once a second through SyncIfDue.
 * Finish syncs, closes and drops the suffix. A journal destroyed without Finish keeps its ".part"
 * name, which UnfinishedJournals finds later. ReplayJournal feeds such a file back through
 * CTelemetryReception, with a clock derived from the file's name.
 */
#include "telemetry/ReceptionJournal.h"

#include "record/Executor.h"
#include "record/TvexDoc.h"
#include "telemetry/TelemetryReception.h"

#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// The suffix a journal carries while its reception runs.
const char* const kPartSuffix = ".part";
} // namespace

CReceptionJournal::~CReceptionJournal()
{
    // Synced and closed, but not renamed, so the file still counts as unfinished.
    if (m_Fd >= 0) {
        // Left without Finish: the reception did not end in order, the file stays unfinished.
        fdatasync(m_Fd);
        close(m_Fd);
    }
}

std::string ReceptionJournalFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Empty when Qt reports no data location; Create then fails with "no data folder".
    if (data.isEmpty())
        return {};
    return data.toStdString() + "/Velmor/TVEX/receptions";
}

bool CReceptionJournal::Create(const std::string& folderIn, std::string& error)
{
    const std::string folder = folderIn.empty() ? ReceptionJournalFolder() : folderIn;
    if (folder.empty()) {
        error = "no data folder";
        return false;
    }
    std::error_code ec;
    // A failure here is not checked directly; it shows up as an open error below.
    fs::create_directories(folder, ec);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Tries the stamp alone, then "-2" up to "-999". A second journal in the same second becomes
    // reception-<stamp>-2.rxj. A name is skipped if either its finished or its ".part" form
    // exists.
    for (int n = 1; n < 1000; ++n) {
        std::string name = folder + "/reception-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ".rxj";
        if (fs::exists(name, ec) || fs::exists(name + kPartSuffix, ec))
            continue;
        m_Path = name + kPartSuffix;
        // O_EXCL makes the open fail with EEXIST if the file appeared after the exists check, and
        // the loop then moves on to the next number.
        m_Fd = open(m_Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_Fd >= 0)
            break;
        if (errno != EEXIST) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
    }
    // Reached when all 999 names were taken.
    if (m_Fd < 0) {
        error = "no free journal name in " + folder;
        return false;
    }
    m_Failed = false;
    m_Dirty = false;
    m_LastSyncMs = static_cast<long long>(TickCount());
    return true;
}

bool CReceptionJournal::Append(const uint8_t* data, size_t length)
{
    // After one failed write, every later Append returns false until Create is called again.
    if (m_Fd < 0 || m_Failed)
        return false;
    while (length > 0) {
        // write may take fewer bytes than asked, so the loop advances by what was written. EINTR
        // retries without losing data.
        const ssize_t n = write(m_Fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_Failed = true;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    m_Dirty = true;
    SyncIfDue();
    return true;
}

void CReceptionJournal::SyncIfDue()
{
    if (m_Fd < 0 || !m_Dirty)
        return;
    const long long now = static_cast<long long>(TickCount());
    // At most one fdatasync per 1000 ms. With the last sync at tick 5000, an append at 5600 does
    // not sync and one at 6000 does.
    if (now - m_LastSyncMs < 1000)
        return;
    fdatasync(m_Fd);
    m_Dirty = false;
    m_LastSyncMs = now;
}

void CReceptionJournal::Finish()
{
    if (m_Fd < 0)
        return;
    fdatasync(m_Fd);
    close(m_Fd);
    m_Fd = -1;
    // If the rename fails, m_Path keeps the ".part" name.
    const std::string finished = MarkJournalFinished(m_Path);
    if (!finished.empty())
        m_Path = finished;
}

std::vector<std::string> UnfinishedJournals(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only regular files named "reception-…" that end in ".rxj.part" are kept.
        if (it->is_regular_file(ec) && name.size() > 9 && name.rfind("reception-", 0) == 0 &&
            name.size() >= std::strlen(".rxj.part") && name.compare(name.size() - 9, 9, ".rxj.part") == 0)
            out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end()); // the names hold the date and time
    return out;
}

std::string MarkJournalFinished(const std::string& path)
{
    const size_t suffix = std::strlen(kPartSuffix);
    // A path without the suffix, such as one already finished, comes back unchanged.
    if (path.size() <= suffix || path.compare(path.size() - suffix, suffix, kPartSuffix) != 0)
        return path;
    const std::string finished = path.substr(0, path.size() - suffix);
    std::error_code ec;
    fs::rename(path, finished, ec);
    return ec ? std::string() : finished;
}

long long JournalStartTime(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    std::tm local {};
    // "reception-" is 10 characters and the stamp 15, so a shorter name cannot hold a start time.
    // The stamp is parsed from offset 10.
    if (name.size() < 25 || name.rfind("reception-", 0) != 0 ||
        !strptime(name.c_str() + 10, "%Y%m%d-%H%M%S", &local))
        return 0;
    // Lets mktime work out daylight saving for the local time that localtime_r wrote into the
    // name.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    return t < 0 ? 0 : static_cast<long long>(t);
}

bool ReplayJournal(const std::string& path, CTvexDoc& doc, std::string& error, long long downloadTime)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return false;
    }
    // The GPS points are stamped with the time their packets arrived: the reception's start
    // (from the journal's name) plus the bytes before them at the downlink's 480 bytes a second.
    long long fed = 0;
    const long long started = JournalStartTime(path);
    CTelemetryReception::Clock clock = CTelemetryReception::SystemClock();
    if (started > 0)
        clock.UtcNow = [&fed, started] { return started + fed / 480; };
    CTelemetryReception reception(doc, clock);
    reception.Start();
    // The file is read 480 bytes at a time. fed grows only after each Feed, so bytes are stamped
    // with the count of bytes before their block.
    char buffer[480];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (n > 0)
            reception.Feed(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(n));
        fed += n;
    }
    // Only a hard read error fails the replay. Hitting the end of the file is the normal way the
    // loop ends.
    if (in.bad()) {
        error = "read error in " + path;
        return false;
    }
    reception.Finish();
    reception.FinishRecord(downloadTime);
    return true;
}
