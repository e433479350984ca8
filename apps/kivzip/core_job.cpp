#include "core_job.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include "commands.h"
#include "report.h"

namespace kivcli {

// The handler may only write to a pipe: the event loop reads it and cancels.
struct InterruptGuard::State {
    int pipe[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> handler;
    std::thread watcher;
    std::atomic<bool> stop{false};
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
};

namespace {

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_exitAtOnce = 0;
int g_writeEnd = -1;

void OnSignal(int number) {
    if (g_exitAtOnce) {
        static const char text[] = "kivzip: interrupted\n";
        (void)!write(STDERR_FILENO, text, sizeof text - 1);
        _exit(128 + number);
    }
    if (g_signal == 0)
        g_signal = number;
    const int saved = errno;
    const char byte = 1;
    if (g_writeEnd >= 0)
        (void)!write(g_writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

void InterruptGuard::setExitAtOnce(bool atOnce) {
    g_exitAtOnce = atOnce ? 1 : 0;
}

InterruptGuard::InterruptGuard() : state_(new State) {
    g_signal = 0;
    g_exitAtOnce = 0;
    if (pipe2(state_->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        state_->pipe[0] = state_->pipe[1] = -1;
    g_writeEnd = state_->pipe[1];
    if (state_->pipe[0] >= 0) {
        state_->notifier =
            std::make_unique<QSocketNotifier>(state_->pipe[0], QSocketNotifier::Read);
        QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, [this] {
            char bytes[16];
            while (read(state_->pipe[0], bytes, sizeof bytes) > 0) {
            }
            if (state_->handler)
                state_->handler();
        });
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A second signal (the user insisting) ends the process the usual way.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, &state_->previousInt);
    sigaction(SIGTERM, &action, &state_->previousTerm);
}

namespace {

// Removes the temporary archive this process writes beside `archive`, and
// then its lock file.
void RemoveOwnJobFiles(const QString &archive) {
    const QFileInfo info(archive);
    const QString folder = QDir(info.absolutePath()).canonicalPath();
    const QString temp = QStringLiteral("%1/.%2.kzt").arg(folder, info.fileName());
    bool holder = false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.startsWith(temp) && !target.endsWith(QStringLiteral(" (deleted)"))) {
            holder = true;
            QFile::remove(target);
        }
    }
    if (holder)
        QFile::remove(QStringLiteral("%1/.%2.kzl").arg(folder, info.fileName()));
}

}  // namespace

void InterruptGuard::exitCleanlyOnSignal(const QString &archive) {
    if (state_->pipe[0] < 0 || state_->watcher.joinable())
        return;
    state_->notifier.reset();  // the watcher reads the pipe now
    const int readEnd = state_->pipe[0];
    State *state = state_;
    const QString path = QFileInfo(archive).absoluteFilePath();
    // The read end is non-blocking; the watcher waits with poll.
    state_->watcher = std::thread([state, readEnd, path] {
        for (;;) {
            struct pollfd p {
                readEnd, POLLIN, 0
            };
            if (poll(&p, 1, -1) < 0 && errno != EINTR)
                return;
            char byte;
            while (read(readEnd, &byte, 1) > 0) {
            }
            if (state->stop)
                return;
            if (g_signal != 0)
                break;
        }
        RemoveOwnJobFiles(path);
        static const char text[] = "kivzip: interrupted: the archive is as it was\n";
        (void)!write(STDERR_FILENO, text, sizeof text - 1);
        _exit(128 + g_signal);
    });
}

InterruptGuard::~InterruptGuard() {
    if (state_->watcher.joinable()) {
        state_->stop = true;
        const char byte = 0;
        (void)!write(state_->pipe[1], &byte, 1);
        state_->watcher.join();
    }
    sigaction(SIGINT, &state_->previousInt, nullptr);
    sigaction(SIGTERM, &state_->previousTerm, nullptr);
    g_exitAtOnce = 0;
    g_writeEnd = -1;
    state_->notifier.reset();
    for (int fd : state_->pipe)
        if (fd >= 0)
            close(fd);
    delete state_;
}

void InterruptGuard::onSignal(std::function<void()> handler) {
    state_->handler = std::move(handler);
}

int InterruptGuard::signal() const {
    return g_signal;
}

QString CoreStatusMeaning(int status) {
    switch (status) {
        case kStatusWarning:
            return QCoreApplication::translate("kivzip", "done with warnings");
        case kStatusSomeFailed:
            return QCoreApplication::translate("kivzip", "some entries failed");
        case kStatusDamaged:
            return QCoreApplication::translate("kivzip", "damaged or not a ZIP archive");
        case kStatusMemory:
            return QCoreApplication::translate("kivzip", "out of memory");
        case kStatusComment:
            return QCoreApplication::translate("kivzip", "the comment cannot be stored");
        case kStatusBadOptions:
            return QCoreApplication::translate("kivzip", "the options are wrong");
        case kStatusNoArchive:
            return QCoreApplication::translate("kivzip", "no such archive");
        case kStatusNoMatch:
            return QCoreApplication::translate("kivzip", "no entry matches");
        case kStatusSomeUnmatched:
            return QCoreApplication::translate("kivzip", "some names matched nothing");
        case kStatusWriteFailed:
            return QCoreApplication::translate("kivzip", "the archive could not be written");
        case kStatusRefused:
            return QCoreApplication::translate("kivzip", "refused");
        case kStatusReadFailed:
            return QCoreApplication::translate("kivzip", "some files could not be read");
        case kStatusDiskFull:
            return QCoreApplication::translate("kivzip", "the disk is full");
        case kStatusTruncated:
            return QCoreApplication::translate("kivzip", "the archive ends too early");
        case kStatusCancelled:
            return QCoreApplication::translate("kivzip", "cancelled");
        case kStatusUnsupported:
            return QCoreApplication::translate("kivzip", "unsupported method or cipher");
        case kStatusBadPassword:
            return QCoreApplication::translate("kivzip", "wrong or missing password");
        default:
            return QCoreApplication::translate("kivzip", "failed");
    }
}

int OpenStatusOf(KivZip::Error error) {
    switch (error) {
        case KivZip::Error::FileNotFound:
            return kStatusNoArchive;
        case KivZip::Error::Truncated:
            return kStatusTruncated;
        case KivZip::Error::OutOfMemory:
            return kStatusMemory;
        case KivZip::Error::InvalidArgument:  // a code page this system lacks
            return kStatusBadOptions;
        case KivZip::Error::ReadFailed:
            return kStatusReadFailed;
        case KivZip::Error::EngineUnavailable:
            return kExitMethodFailed;
        default:
            return kStatusDamaged;
    }
}

int ReportOpenProblems(const KivZip::Archive &archive, Reporter &report) {
    int status = 0;
    for (const KivZip::Problem &p : archive.problems()) {
        // The engine's texts of the archive itself say already how bad.
        QString reason = p.reason;
        for (const QLatin1StringView kind :
             {QLatin1StringView("warning: "), QLatin1StringView("error: ")})
            if (reason.startsWith(kind))
                reason = reason.mid(kind.size());
        const QString line = p.entry.isEmpty()
                                 ? Printable(reason)
                                 : QStringLiteral("%1: %2").arg(Printable(p.entry), reason);
        if (p.kind == KivZip::Problem::Kind::Warning) {
            report.warning(line);
            status = std::max(status, int(kStatusWarning));
        } else {
            report.error(QStringLiteral("error: ") + line);
            status = std::max(status, int(kStatusSomeFailed));
        }
    }
    return status;
}

int ExitStatusOfError(KivZip::Error error) {
    using KivZip::Error;
    switch (error) {
        case Error::None:
            return 0;
        case Error::FileExists:
        case Error::UnsafePath:
            return kStatusWarning;
        case Error::BadData:
            return kStatusSomeFailed;
        case Error::NotAnArchive:
        case Error::NotSeekable:
            return kStatusDamaged;
        case Error::OutOfMemory:
            return kStatusMemory;
        case Error::FileNotFound:
            return kStatusNoArchive;
        case Error::EntryNotFound:
            return kStatusNoMatch;
        case Error::Truncated:
            return kStatusTruncated;
        case Error::Cancelled:
            return kStatusCancelled;
        case Error::UnsupportedMethod:
            return kStatusUnsupported;
        case Error::WrongPassword:
            return kStatusBadPassword;
        case Error::ReadFailed:
            return kStatusReadFailed;
        case Error::WriteFailed:
        case Error::DiskFull:
            return kStatusWriteFailed;
        case Error::InvalidArgument:
            return kStatusRefused;
        case Error::EngineUnavailable:
        case Error::NotOpen:
            break;
    }
    return kExitMethodFailed;
}

namespace {

// A problem as the tool prints it.
QString ProblemText(const KivZip::Problem &p) {
    const QString where = p.entry.isEmpty() ? QString() : Printable(p.entry) + QStringLiteral(": ");
    return where + p.reason;
}

}  // namespace

KivZip::Error RunJob(KivZip::Job *job, Reporter &report, InterruptGuard &guard) {
    QObject::connect(job, &KivZip::Job::problem, job, [&report](const KivZip::Problem &p) {
        if (p.kind == KivZip::Problem::Kind::Warning)
            report.warning(ProblemText(p));
        else
            report.error(ProblemText(p));
    });
    return WaitForJob(job, guard);
}

KivZip::Error WaitForJob(KivZip::Job *job, InterruptGuard &guard) {
    QEventLoop loop;
    QObject::connect(job, &KivZip::Job::finished, &loop, &QEventLoop::quit);
    guard.onSignal([job] { job->cancel(); });
    if (!job->isFinished())
        loop.exec();
    // Problems still posted arrive before the outcome is read.
    QCoreApplication::sendPostedEvents();
    guard.onSignal({});
    return job->error();
}

int FinishCoreJob(Reporter &report, const KivZip::Job &job, const InterruptGuard &guard) {
    QString text = job.errorString();
    for (const KivZip::Problem &p : job.problems())
        if (p.kind == KivZip::Problem::Kind::Error && ProblemText(p) == text)
            text.clear();
    return FinishCoreJob(report, job.error(), text, guard);
}

int FinishCoreJob(Reporter &report, KivZip::Error error, const QString &errorString,
                  const InterruptGuard &guard) {
    if (error == KivZip::Error::Cancelled && guard.signal() != 0) {
        report.error(QCoreApplication::translate("kivzip", "interrupted: nothing was changed"));
        return guard.exitStatus();
    }
    const int status = ExitStatusOfError(error);
    if (status == 0)
        return 0;
    if (!errorString.isEmpty())
        report.error(errorString);
    return FinishWithStatus(report, status, QString(), CoreStatusMeaning(status));
}

}  // namespace kivcli
