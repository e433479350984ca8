// extract and test on the core library: the entries chosen by the names on
// the command line, the job's problems as lines, its questions on the
// terminal, its progress in bytes, SIGINT and SIGTERM as a clean cancel.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <filesystem>
#include <memory>
#include <system_error>

#include "commands.h"
#include "core_job.h"
#include "entry_selection.h"
#include "kivzip/archive.h"
#include "platform/blank_text.h"
#include "report.h"
#include "runtime/file_ops.h"
#include "terminal.h"

namespace kivcli {
namespace {

// The texts of this command (extract and test).
namespace text {
// The texts of this file, in the translations' context "kivzip".
class Texts {
    Q_DECLARE_TR_FUNCTIONS(kivzip)
};
QString NoSuchArchive(const QString &archive) {
    return Texts::tr("%1: no such archive").arg(archive);
}
QString NoEntryMatches(const QString &name) {
    return Texts::tr("no entry matches %1").arg(name);
}
QString NothingSelected() {
    return Texts::tr("no entry left to do");
}
QString CannotCreateFolder(const QString &folder, const QString &reason) {
    return Texts::tr("cannot create folder %1: %2").arg(folder, reason);
}
QString FolderNotMade() {
    return Texts::tr("nothing extracted");
}
QString HowToGivePassword() {
    return Texts::tr(
        "an entry is encrypted: give the password with -P PASSWORD or --password-stdin");
}
QString Extracted(int count) {
    return count == 1 ? Texts::tr("1 entry extracted")
                      : Texts::tr("%1 entries extracted").arg(count);
}
QString Tested(int count) {
    return count == 1 ? Texts::tr("1 entry tested OK")
                      : Texts::tr("%1 entries tested OK").arg(count);
}
QString EntryExtracted(const QString &entry) {
    return Texts::tr("extracted: %1").arg(entry);
}
QString EntryTested(const QString &entry) {
    return Texts::tr("tested: %1  OK").arg(entry);
}
QString KeptExisting(const QString &entry) {
    return Texts::tr("skipping: %1 (exists)").arg(entry);
}
QString Overwrite(const QString &file) {
    return Texts::tr("%1 exists. Overwrite? [y]es, [A]ll, [n]o, [N]one, [c]ancel: ").arg(file);
}
QString WrongPassword() {
    return Texts::tr("kivzip: wrong password");
}
QString AskPassword() {
    return Texts::tr("Password: ");
}
QString Interrupted() {
    return Texts::tr("interrupted: no partial file is left");
}
QString StandardInput() {
    return Texts::tr("standard input cannot be read");
}
}  // namespace text

// The folder to extract into, created when missing (as unzip does), so that
// a folder that cannot be made is reported with its reason.
bool PrepareFolder(const QString &folder, Reporter &report) {
    std::error_code ec;
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    if (std::filesystem::is_directory(path, ec))
        return true;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        report.error(
            text::CannotCreateFolder(Printable(folder), QString::fromStdString(ec.message())));
        return false;
    }
    return true;
}

// The exit status of an extraction's or a test's cause, on unzip's scale:
// a file that could not be written is an entry failed, a full disk has its
// own status.
int ReadJobStatus(KivZip::Error error) {
    switch (error) {
        case KivZip::Error::WriteFailed:
            return kStatusSomeFailed;
        case KivZip::Error::DiskFull:
            return kStatusDiskFull;
        default:
            return ExitStatusOfError(error);
    }
}

// The questions of a job, asked on the terminal.
class Questions {
  public:
    Questions(KivZip::Job *job, Reporter &report, bool askPassword, bool askOverwrite)
        : job_(job), report_(report) {
        if (askPassword)
            QObject::connect(job, &KivZip::Job::passwordNeeded, job,
                             [this](const QString &) { password(); });
        if (askOverwrite)
            QObject::connect(job, &KivZip::Job::fileExists, job,
                             [this](const QString &path) { overwrite(path); });
    }
    // An entry was done or given up: a password asked for next is no retry.
    void entryFinished() { passwordPending_ = false; }

  private:
    void password() {
        report_.bar().clear();
        if (passwordPending_)
            PrintError(text::WrongPassword());
        const std::optional<QString> answer = AskSecret(text::AskPassword());
        // Blanks around a password are dropped, as the control's dialog does.
        const QString typed = answer ? kiv::TrimBlanks(*answer) : QString();
        passwordPending_ = !typed.isEmpty();
        if (typed.isEmpty())
            job_->skipPassword();
        else
            job_->answerPassword(typed);
    }
    void overwrite(const QString &path) {
        report_.bar().clear();
        for (;;) {
            const std::optional<QString> answer = AskLine(text::Overwrite(Printable(path)));
            const QString a = answer ? answer->trimmed() : QStringLiteral("c");
            using A = KivZip::FileExistsAnswer;
            if (a == u"y" || a == u"yes") {
                job_->answerFileExists(A::Overwrite);
            } else if (a == u"A" || a == u"all") {
                job_->answerFileExists(A::OverwriteAll);
            } else if (a == u"n" || a == u"no") {
                job_->answerFileExists(A::Skip);
            } else if (a == u"N" || a == u"none") {
                job_->answerFileExists(A::SkipAll);
            } else if (a == u"c" || a == u"cancel") {
                job_->cancel();
                job_->answerFileExists(A::Skip);
            } else {
                continue;
            }
            return;
        }
    }

    KivZip::Job *job_;
    Reporter &report_;
    bool passwordPending_ = false;
};

}  // namespace

int RunExtract(const Options &options) {
    const bool testing = options.command == Command::Test;
    Reporter report(options.quiet, options.progress);
    InterruptGuard guard;
    // Until the job starts nothing is written: a signal ends the process at
    // once (reading standard input may block where no event loop runs).
    guard.setExitAtOnce(true);
    QFile in;
    std::unique_ptr<KivZip::Archive> archive;
    if (options.archive == u"-") {
        // Read by the core as a stream, once, in order: nothing of it is
        // kept, however the job ends.
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            report.error(text::StandardInput());
            return kStatusReadFailed;
        }
        archive = std::make_unique<KivZip::Archive>(&in);
    } else {
        const QString path = QFileInfo(options.archive).absoluteFilePath();
        if (!kiv::FileExists(path)) {
            report.error(text::NoSuchArchive(Printable(options.archive)));
            return kStatusNoArchive;
        }
        archive = std::make_unique<KivZip::Archive>(path);
    }
    bool passwordFailed = false;
    const std::optional<QString> password = PasswordFromOptions(options, report, passwordFailed);
    if (passwordFailed)
        return kExitPromptFailed;
    if (password)
        archive->setPassword(*password);
    archive->setNameCodePage(options.codePage);

    QString folder = options.folder.isEmpty() ? QStringLiteral(".") : options.folder;
    folder = QFileInfo(folder).absoluteFilePath();
    // Written nothing, as an entry that cannot be written fails.
    if (!testing && !PrepareFolder(folder, report))
        return FinishWithStatus(report, kStatusSomeFailed, QString(), text::FolderNotMade());

    if (!archive->open()) {
        report.error(Printable(archive->errorString()));
        const int status = OpenStatusOf(archive->error());
        return FinishWithStatus(
            report, status, QString(),
            QStringLiteral("%1: %2").arg(Printable(options.archive), CoreStatusMeaning(status)));
    }
    // A damaged archive read by its local headers: what was lost is named.
    const int openStatus = ReportOpenProblems(*archive, report);

    // A stream (standard input) is read once, by the job: listed first it
    // would be spent. Plain names choose its entries as they come.
    const auto plain = [&options] {
        for (const QString &p : options.paths)
            if (p.contains(u'*') || p.contains(u'?') || p.contains(u'['))
                return false;
        return options.excludes.isEmpty() && !options.ignoreCase;
    };
    const bool streamed = archive->isStream() && plain();
    const QList<KivZip::Entry> entries = streamed ? QList<KivZip::Entry>() : archive->entries();
    QStringList chosenPaths = streamed ? options.paths : QStringList();  // empty: every entry
    QStringList unmatched;
    if (!streamed && (!options.paths.isEmpty() || !options.excludes.isEmpty())) {
        QList<ListedEntry> listed;
        listed.reserve(entries.size());
        for (const KivZip::Entry &e : entries) listed.append({int(e.index), e.path, e.isDir});
        const Selection chosen =
            SelectEntries(listed, options.paths, options.excludes, options.ignoreCase);
        unmatched = chosen.unmatched;
        for (const QString &name : chosen.unmatched)
            report.error(text::NoEntryMatches(Printable(name)));
        if (chosen.numbers.isEmpty()) {
            if (chosen.unmatched.isEmpty())
                report.error(text::NothingSelected());
            return FinishWithStatus(report, kStatusNoMatch, QString(),
                                    CoreStatusMeaning(kStatusNoMatch));
        }
        if (chosen.numbers.size() < entries.size()) {
            QSet<QString> seen;
            for (const int number : chosen.numbers) {
                const QString &path = entries.at(number).path;
                if (!seen.contains(path)) {
                    seen.insert(path);
                    chosenPaths.append(path);
                }
            }
        }
    }

    // From here a signal cancels the job, which removes the file it writes.
    guard.setExitAtOnce(false);
    KivZip::Job *job = nullptr;
    if (testing) {
        job = archive->test(chosenPaths);
    } else {
        KivZip::ExtractOptions eo;
        eo.flat = options.junkPaths;
        eo.stripComponents = options.stripComponents;
        switch (options.overwrite) {
            case OverwriteMode::Always:
                eo.overwrite = KivZip::Overwrite::Always;
                break;
            case OverwriteMode::Never:
                eo.overwrite = KivZip::Overwrite::Never;
                break;
            case OverwriteMode::Ask:
                // Without a terminal nobody answers: the file is kept, and said so.
                eo.overwrite = KivZip::Overwrite::Ask;
                break;
        }
        job = archive->extract(chosenPaths, folder, eo);
    }

    Questions questions(job, report, !password && CanAsk(),
                        options.overwrite == OverwriteMode::Ask && CanAsk());
    // Files kept as -n asks are no problems: not printed with -q, and not
    // a warning status.
    int warnings = 0;
    QObject::connect(job, &KivZip::Job::progress, job,
                     [&report](qint64 done, qint64 total, const QString &entry) {
                         report.bar().updateBytes(done, total, Printable(entry));
                     });
    QObject::connect(job, &KivZip::Job::entryDone, job, [&](const QString &entry) {
        questions.entryFinished();
        report.countDone();
        if (options.verbose)
            report.info(testing ? text::EntryTested(Printable(entry))
                                : text::EntryExtracted(Printable(entry)));
    });
    bool wrongPassword = false;
    QObject::connect(job, &KivZip::Job::problem, job, [&](const KivZip::Problem &p) {
        questions.entryFinished();
        const QString where =
            p.entry.isEmpty() ? QString() : Printable(p.entry) + QStringLiteral(": ");
        if (p.error == KivZip::Error::FileExists) {
            report.countSkipped();
            if (options.overwrite != OverwriteMode::Never)
                ++warnings;
            else if (options.quiet)
                return;
            report.error(text::KeptExisting(Printable(p.entry)));
            return;
        }
        if (p.error == KivZip::Error::WrongPassword)
            wrongPassword = true;
        if (p.kind == KivZip::Problem::Kind::Warning) {
            ++warnings;
            report.countWarning();
            report.warning(where + p.reason);
        } else {
            report.countFailed();
            report.error(QStringLiteral("error: ") + where + p.reason);
        }
    });
    const KivZip::Error error = WaitForJob(job, guard);
    report.bar().clear();
    if (error == KivZip::Error::Cancelled && guard.signal() != 0) {
        report.error(text::Interrupted());
        return guard.exitStatus();
    }
    if (wrongPassword && !password && !CanAsk())
        report.error(text::HowToGivePassword());
    report.summary(testing ? text::Tested(report.done()) : text::Extracted(report.done()));

    int status = ReadJobStatus(error);
    // The job's own failure, unless a problem named it already.
    if (status != 0 && report.failed() == 0 && !job->errorString().isEmpty())
        report.error(Printable(job->errorString()));
    if (status == 0 && (warnings > 0 || openStatus > 0))
        status = std::max(openStatus, warnings > 0 ? int(kStatusWarning) : 0);
    // A name that matched nothing beside others that did, as unzip's 11.
    if (status == 0 && !unmatched.isEmpty())
        status = kStatusSomeUnmatched;
    if (status == 0)
        return 0;
    return FinishWithStatus(report, status, QString(), CoreStatusMeaning(status));
}

}  // namespace kivcli
