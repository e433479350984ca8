#pragma once
// What a user reads about a job: the sentence for a finished job's status
// code, and a problem (entry and reason) taken from one of the engine's
// progress messages.
#include <QString>
#include <optional>

namespace explorer {

enum class JobKind { Listing, Extraction, Archiving };

// One sentence for the status line, never a code's member name. count is
// the entries shown (listing) or files handled (extraction, archiving).
QString StatusSentence(JobKind kind, int code, int count);

struct Problem {
    QString entry;   // empty when the message names no entry
    QString reason;  // the engine's own words
    bool warning = false;
};

// The engine reports problems as "error: ENTRY: REASON" or "warning: TEXT";
// any other message (a file being written) is no problem.
std::optional<Problem> ProblemFromMessage(const QString &message);

// "skipping: ENTRY (WHY)": an entry the job left alone, such as an existing
// file the user chose to keep.
bool IsSkipMessage(const QString &message);

}  // namespace explorer
