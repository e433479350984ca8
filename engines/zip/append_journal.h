#pragma once
// The journal that makes an append in place safe against a crash or kill.
//
// Appending in place writes the new entries over the old central directory
// and end records. Before the archive is touched, what is overwritten (the
// old directory and end records) and where it was go to ".NAME.kzj" beside
// the archive, flushed to disk with its folder; the journal is removed once
// the appended archive is on disk. A job killed in between leaves the
// journal, and the next job on the archive, holding its lock, puts the old
// directory back and cuts the archive to its old length before it reads it:
// the old archive comes back byte for byte. A journal written only in part
// (the job died while writing it) is recognised by its checksum and only
// removed: the archive was not touched yet. So is a journal left beside an
// archive that reads whole as it stands: the append had completed.
#include <cstdint>
#include <string>

namespace kiv::zipengine {

// The journal's file name for an archive file name (without folder).
std::string JournalFileName(const std::string &archiveBase);

// Flushes a folder's entries (a new or renamed name) to disk; false on failure.
bool SyncFolder(const std::string &folder);

// Writes and flushes the journal for the archive open as `archiveFd`, whose
// bytes from `centralStart` to its end are `tail`. 0 or an errno value.
int WriteAppendJournal(const std::string &folder, const std::string &base, int archiveFd,
                       uint64_t centralStart, const std::string &tail);

// Removes the journal once the archive it protects is whole again.
void RemoveAppendJournal(const std::string &folder, const std::string &base);

// Puts back what an interrupted append changed, when a journal is there.
// True when there was nothing to do or the archive was restored (`note` then
// says so); false with `error` when the journal is there but cannot be
// applied (it is kept for the next try).
bool RecoverInterruptedAppend(const std::string &folder, const std::string &base, std::string &note,
                              std::string &error);

}  // namespace kiv::zipengine
