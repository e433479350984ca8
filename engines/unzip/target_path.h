#pragma once
// Where an entry goes below the extraction folder. Stored names are outside
// input: absolute paths, drive letters and ".." components are removed (with
// a warning) so that nothing is ever written outside the folder.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::unzip {

struct TargetPath {
    std::vector<std::string> folders;  // folder components below the extraction folder
    std::string name;                  // the file's own name; empty for a folder entry
    bool neutralised = false;          // unsafe parts were removed
    bool strippedAway = false;         // the path had no more parts than were stripped
    // The relative path as written, '/' between components.
    std::string Display() const;
    bool empty() const { return folders.empty() && name.empty(); }
};

// The target of an entry with the stored (UTF-8) name. Folder entries give
// folders only. Without folder names only the last component is kept. The
// first `strip` components (of those left once unsafe ones are removed) are
// dropped; a path with no more than that many is strippedAway and empty.
TargetPath MakeTargetPath(std::string_view storedName, bool isFolder, bool useFolderNames,
                          bool spaceToUnderscore, size_t strip = 0);

// True when `name` may name a file inside a folder: not empty, no '/' or
// NUL, not "." or "..", at most 255 bytes (a new name a host gives).
bool IsPlainFileName(std::string_view name);

// True when a symbolic link in a folder `linkDepth` levels below the
// extraction folder, pointing at `target`, resolves inside that folder. Only
// relative targets of the form "../../a/b" (leading ".." only, then plain
// names) are accepted, so that no chain of links can climb out either.
bool LinkStaysInside(std::string_view target, size_t linkDepth);

}  // namespace kiv::unzip
