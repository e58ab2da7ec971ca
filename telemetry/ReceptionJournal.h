#pragma once
// The reception journal: a flight cannot be repeated, so every byte a reception receives is
// appended, as it arrives, to a file of its own in the user's data folder
// (<data>/Velmor/TVEX/receptions/reception-YYYYMMDD-HHMMSS.rxj, honouring XDG_DATA_HOME). The
// bytes go to the system at once (a killed program loses nothing) and to the disk at least
// once a second (a power loss loses at most the last second). While the reception runs the
// file carries the suffix ".part"; a reception that ends in order drops it, so a ".part" file
// found at the next start is a reception that never finished, and the record can be rebuilt
// from it through the same parser (ReplayJournal).
//
// Threads: Append and SyncIfDue on the receiving thread; Create and Close on the owner's,
// before the worker starts and after it has ended.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTvexDoc;

class CReceptionJournal {
public:
    CReceptionJournal() = default;
    ~CReceptionJournal();
    CReceptionJournal(const CReceptionJournal&) = delete;
    CReceptionJournal& operator=(const CReceptionJournal&) = delete;

    // Creates a new journal in folder (made when missing; the default folder when empty).
    // False with a reason when it cannot.
    bool Create(const std::string& folder, std::string& error);
    bool IsOpen() const { return m_Fd >= 0; }
    // Appends the bytes; syncs to the disk when a second has passed since the last sync.
    // False once a write failed (the reception goes on; the journal is then incomplete).
    bool Append(const uint8_t* data, size_t length);
    // Syncs when a second has passed since the last sync, also when nothing arrived.
    void SyncIfDue();
    // Syncs, closes and marks the journal finished (drops ".part"). The path afterwards is
    // the finished name.
    void Finish();
    const std::string& Path() const { return m_Path; }

private:
    int m_Fd = -1;
    std::string m_Path;
    bool m_Failed = false;
    long long m_LastSyncMs = 0;
    bool m_Dirty = false;
};

// <data>/Velmor/TVEX/receptions; empty when there is no data folder.
std::string ReceptionJournalFolder();
// The unfinished journals (".part") in folder, oldest first.
std::vector<std::string> UnfinishedJournals(const std::string& folder);
// Marks an unfinished journal finished without replaying it (the user declined). Returns the
// new path, or empty when it could not be renamed.
std::string MarkJournalFinished(const std::string& path);

// When the reception of a journal began, from its name (seconds since 1970); 0 when the name
// does not say.
long long JournalStartTime(const std::string& path);

// Rebuilds a record from a journal: a new reception fed every byte of the file, then finished
// as a reception that ended in order. False with a reason when the file cannot be read; a
// journal without any packet gives a record without data (and true).
bool ReplayJournal(const std::string& path, CTvexDoc& doc, std::string& error, long long downloadTime);
