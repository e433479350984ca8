#include "engines/unzip/target_path.h"

#include <algorithm>
#include <cctype>

#include "engines/common/split.h"

namespace kiv::unzip {
namespace {

std::vector<std::string_view> Split(std::string_view path) {
    return kiv::engine::SplitAt(path, '/');
}

}  // namespace

std::string TargetPath::Display() const {
    std::string out;
    for (const auto &f : folders) {
        out += f;
        out += '/';
    }
    out += name;
    return out;
}

TargetPath MakeTargetPath(std::string_view stored, bool isFolder, bool useFolderNames,
                          bool spaceToUnderscore, size_t strip) {
    TargetPath t;
    // A NUL would end the name for the file system: keep what is before it.
    if (auto nul = stored.find('\0'); nul != std::string_view::npos) {
        stored = stored.substr(0, nul);
        t.neutralised = true;
    }
    if (!stored.empty() && stored.front() == '/')
        t.neutralised = true;
    std::vector<std::string> parts;
    bool first = true;
    for (std::string_view part : Split(stored)) {
        const bool wasFirst = first;
        first = false;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            t.neutralised = true;
            continue;
        }
        // A drive letter ("C:") in front of the path.
        if (wasFirst && part.size() == 2 && part[1] == ':' && std::isalpha(uint8_t(part[0]))) {
            t.neutralised = true;
            continue;
        }
        std::string p(part);
        if (spaceToUnderscore)
            std::replace(p.begin(), p.end(), ' ', '_');
        parts.push_back(std::move(p));
    }
    if (strip > 0) {
        if (parts.size() <= strip) {
            t.strippedAway = true;
            return t;
        }
        parts.erase(parts.begin(), parts.begin() + std::ptrdiff_t(strip));
    }
    if (isFolder) {
        if (useFolderNames)
            t.folders = std::move(parts);
        return t;
    }
    if (parts.empty())
        return t;
    t.name = std::move(parts.back());
    parts.pop_back();
    if (useFolderNames)
        t.folders = std::move(parts);
    return t;
}

bool IsPlainFileName(std::string_view name) {
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool LinkStaysInside(std::string_view target, size_t linkDepth) {
    if (target.empty() || target.front() == '/')
        return false;
    if (target.find('\0') != std::string_view::npos)
        return false;
    size_t ups = 0;
    bool seenName = false;
    for (std::string_view part : Split(target)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (seenName)
                return false;
            ++ups;
            continue;
        }
        seenName = true;
    }
    return ups <= linkDepth;
}

}  // namespace kiv::unzip
