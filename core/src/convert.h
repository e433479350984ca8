#pragma once
// Between the engine's records and the core's types: entries, messages,
// status codes. The one place where engine values become KivZip values.
#include <QDateTime>
#include <QHash>
#include <QString>

#include "engines/unzip/kivunzip_ext.h"
#include "kivzip/archive.h"

namespace KivZip::detail {

// What converting many records in a row reuses: the method names, and the
// local zone's offset of the hour last seen (asking the zone for every
// entry costs more than the rest of the listing).
struct EntryCache {
    QHash<int, QString> methods;
    // The last time made: an entry of the same time shares it (a time with
    // a zone offset holds a block of its own).
    QDateTime last;
    int64_t lastSeconds = 0;
    uint32_t lastNs = 0;
    uint32_t lastUtc = 0;
};

// An entry record as an Entry.
Entry toEntry(const KivUnzipEntry &record, EntryCache &cache);

// The cause of a status of kivunzip.h; `systemError` tells a failed write
// from damaged data.
Error errorOfStatus(int32_t status, int systemError = 0);

// A message record as a Problem; none for messages that are no problem.
bool toProblem(const KivUnzipMessage &message, Problem &problem);

}  // namespace KivZip::detail
