#include "engines/zip/file_scan.h"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <memory>

#include "engines/common/wildcard.h"

namespace kiv::zipengine {
namespace {

using kiv::engine::HasWildcards;
using kiv::engine::WildcardMatch;
using kiv::engine::WildcardOptions;

std::string Join(const std::string &folder, const std::string &name) {
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::vector<std::string> ListFolder(const std::string &path) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(path.empty() ? "." : path.c_str()), closedir);
    if (!dir)
        return names;
    while (dirent *e = readdir(dir.get())) {
        std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

enum class Kind { None, File, Folder };

// Links to files are followed; links to folders are reported as None when
// `followFolderLinks` is off, so walks cannot loop. Devices, pipes and sockets
// are never archived.
Kind KindOf(const std::string &path, struct stat &st, bool followFolderLinks) {
    struct stat ls {};
    if (lstat(path.empty() ? "." : path.c_str(), &ls) != 0)
        return Kind::None;
    st = ls;
    if (S_ISLNK(ls.st_mode)) {
        if (stat(path.c_str(), &st) != 0)
            return Kind::None;
        if (S_ISDIR(st.st_mode) && !followFolderLinks)
            return Kind::None;
    }
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    return Kind::None;
}

class Scanner {
  public:
    Scanner(const ScanOptions &options,
            const std::function<bool(const std::string &, const struct stat &)> &excluded)
        : options_(options), excluded_(excluded) {}

    void Spec(const std::string &spec, ScanResult &result) {
        size_t slash = spec.rfind('/');
        std::string folder = slash == std::string::npos ? "" : spec.substr(0, slash + 1);
        std::string pattern = slash == std::string::npos ? spec : spec.substr(slash + 1);
        bool absolute = !spec.empty() && spec[0] == '/';
        std::string diskFolder = absolute ? folder : Join(options_.root, folder);
        std::string nameFolder = folder;
        bool named = false;

        if (pattern.empty())
            pattern.assign(1, '.');  // "sub/": the folder itself
        if (options_.recurse == 2 && pattern != ".") {
            bool any = Walk(diskFolder, nameFolder, pattern, false);
            named = any || HasWildcards(pattern);
        } else if (!HasWildcards(pattern)) {
            std::string disk = pattern == "." ? diskFolder : Join(diskFolder, pattern);
            std::string name = pattern == "." ? nameFolder : nameFolder + pattern;
            struct stat st {};
            Kind kind = KindOf(disk, st, true);
            if (kind == Kind::File) {
                AddFile(disk, name, st);
                named = true;
            } else if (kind == Kind::Folder) {
                named = true;
                AddFolder(disk, name, st, true);
                if (options_.recurse != 0)
                    AddTree(disk, name);
            }
        } else {
            for (const std::string &entry : ListFolder(diskFolder)) {
                if (!Visible(entry) || !Match(pattern, entry))
                    continue;
                std::string disk = Join(diskFolder, entry);
                struct stat st {};
                Kind kind = KindOf(disk, st, options_.recurse == 1);
                if (kind == Kind::File) {
                    AddFile(disk, nameFolder + entry, st);
                } else if (kind == Kind::Folder) {
                    AddFolder(disk, nameFolder + entry, st, true);
                    if (options_.recurse == 1)
                        AddTree(disk, nameFolder + entry);
                }
            }
            named = true;  // a pattern that matches nothing is no error by itself
        }
        if (!named)
            result.unmatched.push_back(spec);
    }

    void Finish(ScanResult &result) {
        // A folder entry is kept when it was named or matched itself, or when
        // something below it is archived.
        std::map<std::string, bool> needed;
        for (const Found &f : found_)
            if (!f.file.isDir || f.explicitFolder) {
                std::string name = f.file.entryName;
                if (f.file.isDir)
                    name.pop_back();
                for (size_t p = name.find('/'); p != std::string::npos; p = name.find('/', p + 1))
                    needed[name.substr(0, p + 1)] = true;
            }
        std::map<std::string, const struct stat *> claimed;
        for (const Found &f : found_) {
            if (f.file.isDir && !(f.explicitFolder || needed.count(f.file.entryName)))
                continue;
            auto it = claimed.find(f.file.entryName);
            if (it != claimed.end()) {
                if (it->second->st_dev != f.file.st.st_dev ||
                    it->second->st_ino != f.file.st.st_ino)
                    if (result.duplicate.empty())
                        result.duplicate = f.file.entryName;
                continue;
            }
            result.files.push_back(f.file);
            claimed[f.file.entryName] = &f.file.st;
        }
    }

  private:
    struct Found {
        FoundFile file;
        bool explicitFolder = false;
    };

    bool Visible(const std::string &name) const { return options_.hidden || name[0] != '.'; }

    bool Match(const std::string &pattern, const std::string &name) const {
        WildcardOptions wo;
        wo.caseSensitive = true;
        wo.starCrossesSlash = false;
        wo.starDotStarMatchesAll = true;
        return WildcardMatch(pattern, name, wo);
    }

    void AddFile(const std::string &disk, const std::string &name, const struct stat &st) {
        std::string entry =
            options_.junkFolders ? EntryNameFor(Basename(name)) : EntryNameFor(name);
        if (entry.empty() || excluded_(disk, st))
            return;
        Found f;
        f.file.diskPath = disk;
        f.file.entryName = entry;
        f.file.st = st;
        found_.push_back(std::move(f));
    }

    void AddFolder(const std::string &disk, const std::string &name, const struct stat &st,
                   bool explicitFolder) {
        if (options_.junkFolders || !options_.dirEntries)
            return;
        std::string entry = EntryNameFor(name);
        if (entry.empty())
            return;
        Found f;
        f.file.diskPath = disk;
        f.file.entryName = entry + "/";
        f.file.isDir = true;
        f.file.st = st;
        f.explicitFolder = explicitFolder;
        found_.push_back(std::move(f));
    }

    // Everything below a folder.
    void AddTree(const std::string &disk, const std::string &name) {
        std::string prefix = name.empty() || name.back() == '/' ? name : name + "/";
        for (const std::string &entry : ListFolder(disk)) {
            if (!Visible(entry))
                continue;
            std::string child = Join(disk, entry);
            struct stat st {};
            Kind kind = KindOf(child, st, false);
            if (kind == Kind::File) {
                AddFile(child, prefix + entry, st);
            } else if (kind == Kind::Folder) {
                AddFolder(child, prefix + entry, st, true);
                AddTree(child, prefix + entry);
            }
        }
    }

    // Matches the pattern against names at every level below `disk`; a
    // matched folder comes with everything below it. Returns true when
    // anything matched.
    bool Walk(const std::string &disk, const std::string &name, const std::string &pattern,
              bool inside) {
        bool any = false;
        std::string prefix = name.empty() || name.back() == '/' ? name : name + "/";
        for (const std::string &entry : ListFolder(disk)) {
            if (!Visible(entry))
                continue;
            std::string child = Join(disk, entry);
            struct stat st {};
            Kind kind = KindOf(child, st, false);
            bool matched = inside || Match(pattern, entry);
            if (kind == Kind::File && matched) {
                AddFile(child, prefix + entry, st);
                any = true;
            } else if (kind == Kind::Folder) {
                AddFolder(child, prefix + entry, st, matched);
                any |= matched;
                any |= Walk(child, prefix + entry, pattern, matched);
            }
        }
        return any;
    }

    static std::string Basename(const std::string &path) {
        size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    const ScanOptions &options_;
    const std::function<bool(const std::string &, const struct stat &)> &excluded_;
    std::vector<Found> found_;
};

}  // namespace

std::string EntryNameFor(const std::string &path) {
    std::string out;
    size_t i = 0;
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(i, end - i);
        if (!part.empty() && part != "." && part != "..") {
            if (!out.empty())
                out += '/';
            out += part;
        }
        i = end + 1;
    }
    return out;
}

ScanResult ScanSpecifications(
    const std::vector<std::string> &specs, const ScanOptions &options,
    const std::function<bool(const std::string &, const struct stat &)> &excluded) {
    ScanResult result;
    Scanner scanner(options, excluded);
    for (const std::string &spec : specs) scanner.Spec(spec, result);
    scanner.Finish(result);
    return result;
}

}  // namespace kiv::zipengine
