#pragma once
// Archives split over several files, read as one. Two forms are found from
// the part a user names:
//   spanned  NAME.z01, NAME.z02, ... NAME.zip (zip -s): each part is a disk
//            whose records count offsets from its own start; the last part,
//            named, holds the end record, whose disk number tells how many
//            parts there are
//   cut      NAME.001, NAME.002, ... (7zz -v): one archive cut into pieces
//            of bytes; the first part is named, the parts beside it with the
//            following numbers belong to it
// The parts are read as one file (ArchiveFile::AdoptReader), spanned disks
// with their starts set. A missing part stands as a gap of the size its
// neighbours have (writers make every part but the last the same size), so
// that the parts behind it keep their places; a read that touches it fails
// naming it, and entries elsewhere are read as usual.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engines/common/archive_file.h"

namespace kiv::engine {

struct OpenedArchive {
    int error = 0;                     // 0, else an errno value for the named file
    size_t parts = 1;                  // files read as one
    std::vector<std::string> missing;  // "NAME.z03 is missing", in order
};

// The path of disk `disk` (1, 2, ...) of the spanned archive whose last part
// is `lastPart` ("a/b.zip" gives "a/b.z01"; disks from 100 on take as many
// digits as they need; the extension keeps the last part's case). The
// writer names its parts with it too.
std::string SpannedPartPath(const std::string &lastPart, size_t disk);

// Opens `path` into `file`: a single archive, or all the parts of the split
// archive it ends (spanned) or begins (cut).
OpenedArchive OpenSplitAware(ArchiveFile &file, const std::string &path);

// The texts of the warnings for the parts `opened` lacks: each part named,
// up to ten (a lying end record may count thousands), then how many more.
std::vector<std::string> MissingPartTexts(const OpenedArchive &opened);

}  // namespace kiv::engine
