#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "job_p.h"
#include "runtime/kiv_log.h"

namespace KivZip {

class Job::Private final : public JobControl {
  public:
    Private(Job *job, std::unique_ptr<Work> w) : q(job), work(std::move(w)) {}

    bool cancelled() const override { return cancelFlag.load(std::memory_order_relaxed); }

    // Signals are emitted on the job's own thread, from its event loop: a
    // receiver connected just after the job was made gets all of them.
    template <typename F>
    void post(F &&emitter) {
        QMetaObject::invokeMethod(q, std::forward<F>(emitter), Qt::QueuedConnection);
    }

    void progress(qint64 done, qint64 total, const QString &entry) override {
        post([q = q, done, total, entry] { Q_EMIT q->progress(done, total, entry); });
    }

    // Whether a signal has a receiver is known only once the thread that made
    // the job has had it back: receivers are connected just after the job is
    // made, while its work may already be running. Until then the work waits.
    void receiversConnected() {
        std::lock_guard<std::mutex> hold(lock);
        receiversKnown = true;
        answered.notify_all();
    }

    template <typename Signal>
    bool hasReceiver(Signal signal) {
        {
            std::unique_lock<std::mutex> hold(lock);
            answered.wait(hold, [this] { return receiversKnown || cancelled(); });
        }
        return !cancelled() && q->isSignalConnected(QMetaMethod::fromSignal(signal));
    }

    void entryDone(const QString &entry) override {
        if (hasReceiver(&Job::entryDone))
            post([q = q, entry] { Q_EMIT q->entryDone(entry); });
    }

    void problem(const Problem &p) override {
        {
            std::lock_guard<std::mutex> hold(lock);
            problems.append(p);
            if (p.kind == Problem::Kind::Error && firstError == Error::None) {
                firstError = p.error;
                firstErrorText =
                    p.entry.isEmpty() ? p.reason : p.entry + QStringLiteral(": ") + p.reason;
            }
        }
        post([q = q, p] { Q_EMIT q->problem(p); });
    }

    // Whether anyone listens is decided where the question is delivered, on
    // the job's own thread: a receiver connected right after the job was made
    // is connected by then, even when the worker asks at once.
    template <typename Signal, typename... Args>
    void deliver(Signal signal, Args... args) {
        post([job = q, signal, args...] {
            if (job->isSignalConnected(QMetaMethod::fromSignal(signal))) {
                Q_EMIT(job->*signal)(args...);
                return;
            }
            Private &self = *job->d;
            std::lock_guard<std::mutex> hold(self.lock);
            self.pending = Question::None;  // the safe answer, already in place
            self.answered.notify_all();
        });
    }

    // A cancelled job asks nothing more: nobody would wait for the answer, and
    // a receiver that shows a dialog would show it for nothing.
    std::optional<QString> askPassword(const QString &entry) override {
        if (!hasReceiver(&Job::passwordNeeded))
            return std::nullopt;
        {
            std::lock_guard<std::mutex> hold(lock);
            pending = Question::Password;
            passwordAnswer.reset();
        }
        deliver(&Job::passwordNeeded, entry);
        std::unique_lock<std::mutex> hold(lock);
        answered.wait(hold, [this] { return pending == Question::None || cancelled(); });
        pending = Question::None;
        return std::exchange(passwordAnswer, std::nullopt);
    }

    FileExistsAnswer askFileExists(const QString &path, QString &newName) override {
        if (!hasReceiver(&Job::fileExists))
            return FileExistsAnswer::Skip;
        {
            std::lock_guard<std::mutex> hold(lock);
            pending = Question::FileExists;
            fileAnswer = FileExistsAnswer::Skip;
            renameTo.clear();
        }
        deliver(&Job::fileExists, path);
        std::unique_lock<std::mutex> hold(lock);
        answered.wait(hold, [this] { return pending == Question::None || cancelled(); });
        pending = Question::None;
        newName = std::exchange(renameTo, QString());
        return cancelled() ? FileExistsAnswer::Skip : fileAnswer;
    }

    void fail(Error e, const QString &text) override {
        std::lock_guard<std::mutex> hold(lock);
        failure = e;
        failureText = text;
    }

    void run() {
        try {
            work->run(*this);
        } catch (...) {
            kiv::WarnCaught("KivZip job");
            fail(Error::OutOfMemory, errorText(Error::OutOfMemory));
        }
        work.reset();  // what the work holds (the engine's archive) goes now
        {
            std::lock_guard<std::mutex> hold(lock);
            if (failure == Error::None && firstError != Error::None) {
                failure = firstError;
                failureText = firstErrorText;
                const auto more =
                    std::count_if(problems.cbegin(), problems.cend(),
                                  [](const Problem &p) { return p.kind == Problem::Kind::Error; });
                if (more > 1)
                    failureText += QStringLiteral(" (and %1 more)").arg(more - 1);
            }
            if (cancelled() && failure == Error::None) {
                failure = Error::Cancelled;
                failureText = errorText(Error::Cancelled);
            }
            done = true;
        }
        // finished() is posted before waitForFinished() returns, so that a
        // caller who then delivers posted events gets it; a receiver of it
        // finds the job finished.
        post([q = q] { Q_EMIT q->finished(); });
        {
            std::lock_guard<std::mutex> hold(lock);
            announced = true;
        }
        finishedCondition.notify_all();
    }

    enum class Question { None, Password, FileExists };

    Job *q;
    std::unique_ptr<Work> work;
    std::thread thread;
    std::atomic<bool> cancelFlag{false};
    mutable std::mutex lock;
    std::condition_variable answered;
    std::condition_variable finishedCondition;
    bool done = false;            // the work has ended: isFinished()
    bool announced = false;       // and finished() is posted: waitForFinished()
    bool receiversKnown = false;  // the making thread has run on since: receiversConnected()
    Error failure = Error::None;
    QString failureText;
    Error firstError = Error::None;
    QString firstErrorText;
    QList<Problem> problems;
    Question pending = Question::None;
    std::optional<QString> passwordAnswer;
    FileExistsAnswer fileAnswer = FileExistsAnswer::Skip;
    QString renameTo;  // answerRename()'s name
};

Job::Job(std::unique_ptr<Work> work, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, std::move(work))) {}

void Job::start() {
    QMetaObject::invokeMethod(
        this, [p = d.get()] { p->receiversConnected(); }, Qt::QueuedConnection);
    d->thread = std::thread([p = d.get()] { p->run(); });
}

Job::~Job() {
    cancel();
    if (d->thread.joinable())
        d->thread.join();
}

bool Job::isFinished() const {
    // A caller that polls instead of running an event loop has connected
    // what it will connect.
    if (QThread::currentThread() == thread())
        d->receiversConnected();
    std::lock_guard<std::mutex> hold(d->lock);
    return d->done;
}

bool Job::waitForFinished(int msecs) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(msecs < 0 ? 0 : msecs);
    const bool ownThread = QThread::currentThread() == thread();
    if (ownThread)
        d->receiversConnected();
    std::unique_lock<std::mutex> hold(d->lock);
    while (!d->announced) {
        if (msecs >= 0 && Clock::now() >= until)
            return false;
        if (ownThread && d->pending != Private::Question::None) {
            // A question waits for a receiver of this thread, which is
            // blocked here: deliver the queued signal so it can answer.
            hold.unlock();
            QCoreApplication::sendPostedEvents();
            hold.lock();
        }
        d->finishedCondition.wait_for(hold, std::chrono::milliseconds(20));
    }
    return true;
}

Error Job::error() const {
    std::lock_guard<std::mutex> hold(d->lock);
    return d->failure;
}

QString Job::errorString() const {
    std::lock_guard<std::mutex> hold(d->lock);
    return d->failureText;
}

QList<Problem> Job::problems() const {
    std::lock_guard<std::mutex> hold(d->lock);
    return d->problems;
}

void Job::cancel() {
    d->cancelFlag.store(true, std::memory_order_relaxed);
    std::lock_guard<std::mutex> hold(d->lock);
    d->answered.notify_all();
}

void Job::answerPassword(const QString &password) {
    std::lock_guard<std::mutex> hold(d->lock);
    if (d->pending != Private::Question::Password)
        return;
    d->passwordAnswer = password;
    d->pending = Private::Question::None;
    d->answered.notify_all();
}

void Job::skipPassword() {
    std::lock_guard<std::mutex> hold(d->lock);
    if (d->pending != Private::Question::Password)
        return;
    d->passwordAnswer.reset();
    d->pending = Private::Question::None;
    d->answered.notify_all();
}

void Job::answerFileExists(FileExistsAnswer answer) {
    std::lock_guard<std::mutex> hold(d->lock);
    if (d->pending != Private::Question::FileExists)
        return;
    d->fileAnswer = answer;
    d->renameTo.clear();
    d->pending = Private::Question::None;
    d->answered.notify_all();
}

void Job::answerRename(const QString &newName) {
    std::lock_guard<std::mutex> hold(d->lock);
    if (d->pending != Private::Question::FileExists)
        return;
    d->fileAnswer = FileExistsAnswer::Rename;
    d->renameTo = newName;
    d->pending = Private::Question::None;
    d->answered.notify_all();
}

}  // namespace KivZip
