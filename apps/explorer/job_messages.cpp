/*
 * Turns what the zip engine reports into text for the user: a finished job's status code becomes
 * one translated sentence, and a progress message becomes a problem or is recognised as a skip
 * notice. The kind of job is looked at before the code, because archiving is matched against the
 * zipErr constants and the other kinds against the UnZipErr ones. Listing has a small table of its
 * own and shares extraction's table for the remaining codes. Apart from one compiled pattern
 * nothing is kept between calls, so the functions need no particular order.
 */
#include "job_messages.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "control/kiv_zip.h"

namespace explorer {
namespace {

// The context of these texts in the translations.
class JobMessages {
    // Gives the class a static tr() that looks texts up under the context explorer::JobMessages.
    // Translations are filed under that name, so after a change here they would not be found until
    // their files follow.
    Q_DECLARE_TR_FUNCTIONS(explorer::JobMessages)
};

// Covers the codes that need other words for a listing and returns an empty string for the rest,
// which tells StatusSentence to go on to its general table. count is passed to tr() as the number
// for %n, which also selects the plural form.
QString ListingSentence(int code, int count) {
    switch (code) {
        case Kiv_Zip::UnZipErrNone:
            return JobMessages::tr("%n file(s) in the archive.", nullptr, count);
        case Kiv_Zip::UnZipErrFileNotFound:
            return JobMessages::tr("The archive does not exist.");
        case Kiv_Zip::UnZipErrWarning:
            return JobMessages::tr("%n file(s) listed, with warnings.", nullptr, count);
        case Kiv_Zip::UnZipErrMinor:
        case Kiv_Zip::UnZipErrMajor:
        case Kiv_Zip::UnZipErrUnexpectedEOF:
            // Damage need not stop a listing: with count 12 the sentence says that 12 files could
            // be listed, while with 0 the file may not be a ZIP archive at all.
            return count > 0
                       ? JobMessages::tr("The archive is damaged; %n file(s) could be listed.",
                                         nullptr, count)
                       : JobMessages::tr(
                             "This is no ZIP archive, or it is too damaged "
                             "to be read.");
        default:
            break;
    }
    return QString();
}

}  // namespace

// A code without wording of its own still gives a sentence, since both default branches put the
// number into the text.
QString StatusSentence(JobKind kind, int code, int count) {
    if (kind == JobKind::Listing) {
        const QString sentence = ListingSentence(code, count);
        if (!sentence.isEmpty())
            return sentence;
    }
    // Every branch of this switch returns, so an archiving code cannot run on into the UnZipErr
    // cases below, where the same number could have another meaning.
    if (kind == JobKind::Archiving) {
        switch (code) {
            case Kiv_Zip::zipErrNone:
                return JobMessages::tr("The archive was written.");
            case Kiv_Zip::zipErrUserCancel:
                return JobMessages::tr("Adding was cancelled; the archive is unchanged.");
            case Kiv_Zip::zipErrNothingToDo:
                return JobMessages::tr("There was nothing to add.");
            case Kiv_Zip::zipErrFileMissing:
                return JobMessages::tr("A file to add does not exist.");
            case Kiv_Zip::zipErrFileOpenFail:
            case Kiv_Zip::zipErrFileReadFail:
                return JobMessages::tr("A file to add could not be read.");
            case Kiv_Zip::zipErrFileWriteFail:
            case Kiv_Zip::zipErrTempFileFail:
                return JobMessages::tr("The archive could not be written.");
            case Kiv_Zip::zipErrFileDamaged:
            case Kiv_Zip::zipErrInvalidStructure:
                return JobMessages::tr("The archive is damaged; it was left unchanged.");
            case Kiv_Zip::zipErrMemFail:
                return JobMessages::tr("There was not enough memory; the archive is unchanged.");
            case Kiv_Zip::zipErrInternal:
            case Kiv_Zip::zipErrInvalidCommandLine:
                return JobMessages::tr(
                    "Adding failed through a fault of this program; the "
                    "archive is unchanged.");
            case Kiv_Zip::zipErrZipSplitFail:
                return JobMessages::tr("A split archive could not be written.");
            case Kiv_Zip::zipErrInvalidComment:
                return JobMessages::tr("The archive's comment could not be stored.");
            case Kiv_Zip::zipErrTestFail:
                return JobMessages::tr("The written archive failed its test; it was not kept.");
            case Kiv_Zip::zipErrFileJumpFail:
                return JobMessages::tr("A file could not be read to its end.");
            default:
                return JobMessages::tr("Adding failed (status %1).").arg(code);
        }
    }
    // Serves extraction, and also a listing whose code got no sentence above, such as
    // UnZipErrUnsupportedFormat.
    switch (code) {
        case Kiv_Zip::UnZipErrNone:
            return JobMessages::tr("%n file(s) extracted.", nullptr, count);
        case Kiv_Zip::UnZipErrWarning:
            return JobMessages::tr("Extracted, with warnings.");
        case Kiv_Zip::UnZipErrUserCancel:
            return JobMessages::tr("Extraction was cancelled.");
        case Kiv_Zip::UnZipErrBadPassword:
            return JobMessages::tr(
                "The password was wrong or not given; encrypted files were not extracted.");
        case Kiv_Zip::UnZipErrFileNotFound:
            return JobMessages::tr("The archive does not exist.");
        case Kiv_Zip::UnZipErrNoMatchingFiles:
            return JobMessages::tr("No entry matched.");
        case Kiv_Zip::UnZipErrDiskIsFull:
            return JobMessages::tr("The disk is full.");
        case Kiv_Zip::UnZipErrUnexpectedEOF:
            return JobMessages::tr("The archive ends early; it is cut short.");
        case Kiv_Zip::UnZipErrUnsupportedFormat:
            return JobMessages::tr("The archive uses a method this program cannot read.");
        case Kiv_Zip::UnZipErrMinor:
        case Kiv_Zip::UnZipErrMajor:
            return JobMessages::tr("The archive is damaged or could not be read.");
        case Kiv_Zip::UnZipErrMemFailInit:
        case Kiv_Zip::UnZipErrMemFailPass:
        case Kiv_Zip::UnZipErrMemFailUnzipDisk:
        case Kiv_Zip::UnZipErrMemFailUnzipMem:
            return JobMessages::tr("There was not enough memory to extract.");
        case Kiv_Zip::UnZipErrInvalidCommandLine:
            return JobMessages::tr("The chosen name encoding is not available on this system.");
        default:
            return JobMessages::tr("The job failed (status %1).").arg(code);
    }
}

// The word has to open the message, apart from white space and in either case; an error text with
// "skipping:" further on does not count.
bool IsSkipMessage(const QString &message) {
    return message.trimmed().startsWith(QStringLiteral("skipping:"), Qt::CaseInsensitive);
}

std::optional<Problem> ProblemFromMessage(const QString &message) {
    // One word may stand before the keyword, so "zip warning: TEXT" is taken like "warning: TEXT".
    // Group 1 is the keyword and group 2 the text after it.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:\\w+\\s)?(error|warning):\\s*(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(message.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    Problem problem;
    // The pattern ignores case, so the keyword may have been captured as "WARNING" and has to be
    // compared the same way.
    problem.warning = match.captured(1).compare(u"warning", Qt::CaseInsensitive) == 0;
    const QString rest = match.captured(2);
    // "ENTRY: REASON": the reason may hold ": " itself (a system error).
    const qsizetype split = rest.indexOf(QStringLiteral(": "));
    // For "error: docs/a.txt: Permission denied" split is 10: the entry is the first 10 characters
    // and the reason starts at 12, behind the separator. Without a separator split is -1, and at 0
    // the name would be empty; both leave entry empty and keep the whole text as the reason.
    if (split > 0) {
        problem.entry = rest.left(split);
        problem.reason = rest.mid(split + 2);
    } else {
        problem.reason = rest;
    }
    return problem;
}

}  // namespace explorer
