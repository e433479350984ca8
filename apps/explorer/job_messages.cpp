/*
 * Turns the outcome of a finished job into one translated sentence for the status line, and a core
 * problem record into the window's own form. The job kind picks the wording first: listing has its
 * own sentences, the jobs that change an archive share a second set, and extraction and testing
 * use the general switch. That switch also serves the listing errors that have no sentence of
 * their own. Nothing here keeps state, so the calls may come in any order.
 */
#include "job_messages.h"

#include <QCoreApplication>

namespace explorer {
namespace {

// The context of these texts in the translations.
class JobMessages {
    // The quoted context is part of the key for looking up a translation, so changing this name
    // without updating the translation files makes these sentences fall back to their source text.
    Q_DECLARE_TR_FUNCTIONS(explorer::JobMessages)
};

using KivZip::Error;

QString ListingSentence(Error error, int count) {
    switch (error) {
        case Error::None:
            return JobMessages::tr("%Ln file(s) in the archive.", nullptr, count);
        case Error::FileNotFound:
            return JobMessages::tr("The archive does not exist.");
        // The count decides between damaged and unreadable: Truncated with 3 entries says that 3
        // files could be listed, while with 0 it says this is no ZIP archive or too damaged.
        case Error::NotAnArchive:
        case Error::Truncated:
            return count > 0
                       ? JobMessages::tr("The archive is damaged; %Ln file(s) could be listed.",
                                         nullptr, count)
                       : JobMessages::tr(
                             "This is no ZIP archive, or it is too damaged "
                             "to be read.");
        // An empty string tells StatusSentence to go on to its general switch; it is never shown
        // itself.
        default:
            return QString();
    }
}

// What failed, for the jobs that change the archive; it is left as it was.
QString WriteSentence(JobKind kind, Error error) {
    // Each path returns a non-empty sentence, so the caller can return the result without a
    // fallback.
    switch (error) {
        case Error::None:
            return JobMessages::tr("The archive was written.");
        case Error::Cancelled:
            return kind == JobKind::Archiving
                       ? JobMessages::tr("Adding was cancelled; the archive is unchanged.")
                       : JobMessages::tr("The job was cancelled; the archive is unchanged.");
        case Error::EntryNotFound:
            return JobMessages::tr("No entry matched; the archive is unchanged.");
        case Error::FileNotFound:
            return JobMessages::tr("A file to add does not exist.");
        case Error::ReadFailed:
            return JobMessages::tr("A file to add could not be read.");
        case Error::WriteFailed:
        case Error::DiskFull:
            return JobMessages::tr("The archive could not be written.");
        case Error::NotAnArchive:
        case Error::Truncated:
        case Error::BadData:
            return JobMessages::tr("The archive is damaged; it was left unchanged.");
        case Error::OutOfMemory:
            return JobMessages::tr("There was not enough memory; the archive is unchanged.");
        // The same error code has a different cause per job: for a comment it is reported as too
        // long, for the other writing jobs as a name that is taken or not valid.
        case Error::InvalidArgument:
            return kind == JobKind::Commenting
                       ? JobMessages::tr("The comment is too long; the archive is unchanged.")
                       : JobMessages::tr(
                             "That name is taken or not valid; the archive is unchanged.");
        default:
            return JobMessages::tr("The archive could not be changed: %1.")
                .arg(KivZip::errorText(error));
    }
}

}  // namespace

QString StatusSentence(JobKind kind, Error error, int count) {
    if (kind == JobKind::Listing) {
        const QString sentence = ListingSentence(error, count);
        // InvalidArgument while listing, for example, comes back empty here and ends at the name
        // encoding sentence below.
        if (!sentence.isEmpty())
            return sentence;
    }
    // A new kind of job that changes the archive must be added to this condition, or its outcome
    // is worded as an extraction.
    if (kind == JobKind::Archiving || kind == JobKind::Removing || kind == JobKind::Renaming ||
        kind == JobKind::Commenting)
        return WriteSentence(kind, error);
    // Only success and cancelling are worded differently for a test.
    const bool testing = kind == JobKind::Testing;
    switch (error) {
        case Error::None:
            return testing ? JobMessages::tr("%Ln file(s) tested; no errors.", nullptr, count)
                           : JobMessages::tr("%Ln file(s) extracted.", nullptr, count);
        case Error::Cancelled:
            return testing ? JobMessages::tr("The test was cancelled.")
                           : JobMessages::tr("Extraction was cancelled.");
        case Error::WrongPassword:
            return JobMessages::tr(
                "The password was wrong or not given; encrypted files were not extracted.");
        case Error::FileNotFound:
            return JobMessages::tr("The archive does not exist.");
        case Error::EntryNotFound:
            return JobMessages::tr("No entry matched.");
        case Error::DiskFull:
            return JobMessages::tr("The disk is full.");
        case Error::Truncated:
            return JobMessages::tr("The archive ends early; it is cut short.");
        case Error::UnsupportedMethod:
            return JobMessages::tr("The archive uses a method this program cannot read.");
        case Error::NotAnArchive:
        case Error::ReadFailed:
        case Error::BadData:
            return JobMessages::tr("The archive is damaged or could not be read.");
        case Error::OutOfMemory:
            return JobMessages::tr("There was not enough memory to extract.");
        case Error::InvalidArgument:
            return JobMessages::tr("The chosen name encoding is not available on this system.");
        default:
            return JobMessages::tr("The job failed: %1.").arg(KivZip::errorText(error));
    }
}

Problem ProblemOf(const KivZip::Problem &problem) {
    // The values fill Problem by position. Entry and reason are both strings, so reordering those
    // fields would swap them without a compile error. Any kind other than Warning leaves the flag
    // false.
    return {problem.entry, problem.reason, problem.kind == KivZip::Problem::Kind::Warning};
}

}  // namespace explorer
