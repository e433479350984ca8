#pragma once
// The job framework of the core: a KivZip::Job runs one Job::Work on a
// worker thread of its own. The work reports and asks through JobControl,
// which turns its calls into the job's signals and blocks a question until
// the caller's thread answers (or the job is cancelled).
//
// A new kind of job (a write job over the zip engine, say) is one Work
// subclass and one Archive method that makes it:
//
//   class RemoveWork final : public Job::Work {
//       void run(JobControl &control) override {
//           ... engine calls; control.progress(...); control.problem(...);
//           if (failed) control.fail(Error::WriteFailed, text);
//       }
//   };
//   Job *Archive::remove(const QStringList &paths) {
//       return d->startJob(std::make_unique<RemoveWork>(...));
//   }
//
// The engine's callbacks are plain C functions with a context pointer: the
// work passes itself (or its JobControl) as the context.
#include <QString>
#include <optional>

#include "kivzip/archive.h"

namespace KivZip {

// What a running work uses; every member may be called from any thread.
class JobControl {
  public:
    virtual ~JobControl() = default;
    // True once cancel() was called: stop as soon as possible.
    virtual bool cancelled() const = 0;
    // Emits progress(); the caller keeps to about ten a second.
    virtual void progress(qint64 done, qint64 total, const QString &entry) = 0;
    // Emits entryDone() when a receiver is connected.
    virtual void entryDone(const QString &entry) = 0;
    // Records a problem and emits problem(). The first problem of kind
    // Error becomes the job's error unless fail() is called.
    virtual void problem(const Problem &problem) = 0;
    // Asks passwordNeeded() and waits: the password, or none (skipped,
    // cancelled, nobody connected).
    virtual std::optional<QString> askPassword(const QString &entry) = 0;
    // Asks fileExists() and waits: the answer (Skip when cancelled or
    // nobody is connected); with Rename, `newName` holds the name given to
    // answerRename() (empty when answerFileExists() gave Rename).
    virtual FileExistsAnswer askFileExists(const QString &path, QString &newName) = 0;
    // Ends the job with this error (the work returns after it).
    virtual void fail(Error error, const QString &text) = 0;
};

class Job::Work {
  public:
    virtual ~Work() = default;
    // Runs on the job's worker thread.
    virtual void run(JobControl &control) = 0;
};

}  // namespace KivZip
