#pragma once
// create -m: the sources of a written archive removed, once the archive has
// been read back whole through the core library, and only what it holds.
#include <QString>
#include <QStringList>
#include <optional>

namespace kivcli {

class Reporter;
class InterruptGuard;

struct MoveRequest {
    QString archive;                  // the archive written
    QStringList paths;                // the paths named, as given
    QString baseDir;                  // the folder relative ones start from
    std::optional<QString> password;  // of the new entries
    bool recurse = false;             // -r: what is below the folders named went in
    bool junkPaths = false;           // -j: entries carry the bare file names
    bool storeLinks = false;          // -y: links were stored as links
};

// Tests the archive through the core library; when every entry checks,
// removes each source file or link that has an entry of its stored name, size
// and time (a file excluded, skipped or changed since stays), then the
// folders named and below them that are left empty. Returns 0, or the exit
// status of a read-back that failed (nothing is removed then).
int MoveSources(const MoveRequest &request, Reporter &report, InterruptGuard &guard);

}  // namespace kivcli
