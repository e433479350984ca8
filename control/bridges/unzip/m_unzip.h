#pragma once
// mUnzip: the only code that talks to the unzip engine. Runs one job of a
// cUnzip through Wiz_SingleEntryUnzip and routes the engine's callbacks, which
// carry no context, to the wrapper whose job is running. An engine with the
// extension interface runs the same job through its basic_job, which hands
// the listed entries (whole sizes, times) and the messages back as records
// with the job's own context.
//
// Threads: the module-wide values are per thread; a job runs entirely on its
// caller's thread and its callbacks raise the wrapper's signals there. Jobs
// must not overlap on one thread: a job started from inside a signal of a
// running job takes over the active reference, and the outer job's remaining
// callbacks go to the inner job's wrapper.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class cUnzip;
struct UnzipOptionRecord;

namespace mUnzip {

// The wrapper whose job is running or ran last. Set at the start of each job,
// kept afterwards; cleared when a job fails in the bridge.
extern thread_local std::shared_ptr<cUnzip> m_cActiveUnzip;
// Set when a password is declined; the rest of the job asks for none.
extern thread_local bool m_bPasswordCancelled;

// The most names one name table holds (one slot stays for the closing empty text).
inline constexpr int32_t kMaxTableNames = 1023;

// The source of the bridge's errors: the control file's base name + ".OrvUnzip".
QString ErrorSource();

// Runs one job and returns the engine's status unchanged. The first
// includeCount names of includeNames (archive form, '/' between folders) are
// the entries to extract; 0 or less means all. Throws kiv::KivError with
// ErrorSource() when the job cannot be prepared or the engine cannot be
// loaded (more than kMaxTableNames names, a count beyond the list, a text
// holding a NUL character, a missing or unsafe library, a missing entry
// point); the active reference is cleared then.
int32_t RunUnzipJob(const std::shared_ptr<cUnzip> &wrapper, const UnzipOptionRecord &options,
                    int32_t includeCount, const QStringList &includeNames, int32_t excludeCount,
                    const QStringList &excludeNames);

// The engine's version record, texts turned into wide text.
struct EngineVersion {
    uint8_t groups[4][4] = {};  // major, minor, patch, spare; [3] is the library's own
    QString beta;               // empty for a release
    QString date;               // release date, e.g. "22 Dec 2026"
    QString library;            // compression library version
};
// Asks the engine of the system folder for its version; throws kiv::KivError
// with ErrorSource() when the engine cannot be loaded.
EngineVersion GetEngineVersion();

}  // namespace mUnzip
