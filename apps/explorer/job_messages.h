#pragma once
// What a user reads about a job: the sentence for a finished job's outcome,
// and the problems it met, taken from the core's records.
#include <QString>

#include "kivzip/archive.h"

namespace explorer {

enum class JobKind { Listing, Extraction, Archiving, Testing, Removing, Renaming, Commenting };

// One sentence for the status line of a job that ended with error. count
// is the entries shown (listing) or files handled.
QString StatusSentence(JobKind kind, KivZip::Error error, int count);

struct Problem {
    QString entry;   // empty when it concerns no single entry
    QString reason;  // the core's own words
    bool warning = false;
};

Problem ProblemOf(const KivZip::Problem &problem);

}  // namespace explorer
