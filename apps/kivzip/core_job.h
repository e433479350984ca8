#pragma once
// Running the core library's jobs from the tool: their problems as lines on
// standard error, SIGINT and SIGTERM as a clean cancel, and their outcome as
// an exit status.
#include <QString>
#include <functional>

#include "kivzip/archive.h"

namespace kivcli {

class Reporter;

// While it lives, SIGINT and SIGTERM do not end the process: they call the
// handler set with onSignal() from the event loop (cancelling a job, whose
// temporary and lock files then go with it), and signal() says which came.
// A second signal of either kind ends the process at once, as usual.
class InterruptGuard {
  public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    void onSignal(std::function<void()> handler);
    // While set, a signal ends the process at once with its status: for a
    // phase that writes nothing and may block (reading an archive from a
    // pipe into an unnamed file), where no event loop would see it.
    void setExitAtOnce(bool atOnce);
    // For a job of the control, which cannot be cancelled inside a large
    // entry: on a signal a thread of its own removes the job's temporary
    // archive and lock file beside `archive` (only those this process has
    // open: another job's are left alone) and ends the process with the
    // signal's status. The old archive is never touched, as the temporary
    // one replaces it only once complete.
    void exitCleanlyOnSignal(const QString &archive);
    // 0, or the first signal that came.
    int signal() const;
    // The exit status of a job ended by signal(): 128 plus its number, as
    // shells give it (130 for SIGINT, 143 for SIGTERM).
    int exitStatus() const { return 128 + signal(); }

  private:
    struct State;
    State *state_;  // the one guard's state, reached by the signal handler
};

// The exit statuses of the commands on the core: for each cause the value
// the other commands end with (unzip's for reading, zip's for writing).
enum CoreStatus : int {
    kStatusWarning = 1,         // done with warnings
    kStatusSomeFailed = 2,      // some entries failed
    kStatusDamaged = 3,         // damaged or not a ZIP archive
    kStatusMemory = 4,          // out of memory
    kStatusComment = 7,         // the comment cannot be stored
    kStatusBadOptions = 9,      // the options are wrong (a code page this system lacks)
    kStatusNoArchive = 8,       // no such archive
    kStatusNoMatch = 10,        // no entry matches
    kStatusSomeUnmatched = 11,  // some names matched nothing; the others were done
    kStatusWriteFailed = 14,    // the archive could not be written
    kStatusRefused = 16,        // the job refused its arguments (a taken name)
    kStatusReadFailed = 18,     // some files could not be read
    kStatusDiskFull = 50,       // the disk is full (extract)
    kStatusTruncated = 51,      // the archive ends too early
    kStatusCancelled = 80,      // cancelled
    kStatusUnsupported = 81,    // unsupported method or cipher
    kStatusBadPassword = 82,    // wrong or missing password
};

// What a status of CoreStatus means, in plain words.
QString CoreStatusMeaning(int status);

// The exit status of a core error, on the scale the other commands use
// (unzip's for reading, zip's for writing).
int ExitStatusOfError(KivZip::Error error);

// The exit status of an archive the core could not open, on unzip's scale.
int OpenStatusOf(KivZip::Error error);

// Prints what an open met in an archive it read all the same (one whose
// directory is missing or cut, read by its local headers): each warning and
// each entry lost. Returns the status it gives the command: 0, 1 or 2.
int ReportOpenProblems(const KivZip::Archive &archive, Reporter &report);

// Waits for the job (the caller has connected to its signals), cancelling it
// when a signal comes. Returns the job's error once every signal it posted
// was delivered.
KivZip::Error WaitForJob(KivZip::Job *job, InterruptGuard &guard);

// Waits for the job, printing each problem as it comes (kind Warning as
// "kivzip: warning: ..."), and cancelling it when a signal comes. Returns the
// job's error; the guard tells when a signal ended it.
KivZip::Error RunJob(KivZip::Job *job, Reporter &report, InterruptGuard &guard);

// The same for a job that ended: its failure is printed unless one of its
// problems said it already.
int FinishCoreJob(Reporter &report, const KivZip::Job &job, const InterruptGuard &guard);

// Prints the job's (or an open's) failure with its status meaning and returns
// the exit status: the signal's for a cancelled job.
int FinishCoreJob(Reporter &report, KivZip::Error error, const QString &errorString,
                  const InterruptGuard &guard);

}  // namespace kivcli
