/*
 * Presents an archive stored as several files to an ArchiveFile as one continuous byte range.
 * OpenSplitAware opens the named file, decides from its suffix and its end record or directory
 * whether it belongs to a set, and gathers the parts in stream order. A part that cannot be opened
 * keeps its place as a gap of assumed size, so later offsets still hold and a read fails once it
 * touches the gap. The starts are filled in before the shared list is handed over as a reader.
 */
#include "engines/common/split_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "engines/common/fd_io.h"
#include "engines/common/zip_format.h"

namespace kiv::engine {
namespace zf = kiv::zipfmt;

namespace {

// A spanned disk holds at most 4 GiB - 1; the gap of a missing one is that
// large, so that no offset on it reaches into the next disk.
constexpr uint64_t kMaxDiskSize = 0xFFFFFFFFull;
// More parts than any writer makes (zip -s numbers them up to z99 and on).
constexpr size_t kMaxParts = 100000;

struct Part {
    std::string path;
    Fd fd;  // invalid when missing
    uint64_t start = 0, size = 0;
};

// The parts read as one byte range; shared by the reader's copies.
class Parts {
  public:
    // Sorted by start with no holes between parts; the binary search in Read depends on it.
    std::vector<Part> list;

    bool Read(uint64_t offset, void *buffer, size_t length) const {
        auto *p = static_cast<uint8_t *>(buffer);
        // Finds the first part starting after offset, so the one before it holds the byte. With
        // parts of 100 and 50 bytes, reading 20 at offset 90 takes 10 bytes from the first at 90,
        // then 10 from the second at 0.
        auto it = std::upper_bound(list.begin(), list.end(), offset,
                                   [](uint64_t o, const Part &part) { return o < part.start; });
        while (length > 0) {
            if (it == list.begin() || offset >= list.back().start + list.back().size) {
                // As in PReadAll, errno 0 tells the end of the data from a read error.
                errno = 0;
                return false;
            }
            const Part &part = *(it - 1);
            if (!part.fd.valid()) {
                NoteMissingPart(part.path + " is missing");
                return false;
            }
            const uint64_t within = offset - part.start;
            const size_t n = size_t(std::min<uint64_t>(length, part.size - within));
            if (n == 0) {  // an empty part
                ++it;
                continue;
            }
            if (!PReadAll(part.fd.get(), p, n, within))
                return false;
            p += n;
            offset += n;
            length -= n;
            ++it;
        }
        return true;
    }
};

bool EndsWith(const std::string &s, const char *suffix, bool ignoreCase) {
    const size_t n = strlen(suffix);
    if (s.size() < n)
        return false;
    return ignoreCase ? strcasecmp(s.c_str() + s.size() - n, suffix) == 0
                      : s.compare(s.size() - n, n, suffix) == 0;
}

// Opens a regular file for reading: 0, or an errno value.
int OpenPart(const std::string &path, Part &part) {
    part.path = path;
    return OpenRegularFile(path, part.fd, part.size);
}

// The number of disks the end record of a spanned archive's last part
// counts (its disk number plus one; the ZIP64 locator's count when the
// record leaves the number to it); 1 when the file ends in no end record.
size_t DisksOf(const Part &last) {
    const uint64_t tailSize =
        std::min<uint64_t>(last.size, zf::kEndRecordSize + zf::kMaxCommentSize);
    std::vector<uint8_t> tail(size_t(tailSize), 0);
    // A tail shorter than an end record must stop here, or the unsigned start index below could
    // wrap.
    if (tailSize < zf::kEndRecordSize ||
        !PReadAll(last.fd.get(), tail.data(), tail.size(), last.size - tailSize))
        return 1;
    // Searches backwards from the last place a record fits, since a comment may follow it. A tail
    // of exactly kEndRecordSize bytes tests index 0 alone.
    for (size_t i = tail.size() - zf::kEndRecordSize + 1; i-- > 0;) {
        if (zf::Get32(&tail[i]) != zf::kEndRecordSig)
            continue;
        const uint16_t disk = zf::Get16(&tail[i + 4]);
        if (disk != zf::kZip64Marker16)
            return size_t(disk) + 1;
        if (i < zf::kZip64LocatorSize)
            return 1;
        zf::Zip64Locator locator;
        if (!locator.Parse(&tail[i - zf::kZip64LocatorSize], zf::kZip64LocatorSize))
            return 1;
        // The count comes from the file, so it is bounded before it drives a loop: 0 becomes 1, a
        // huge one kMaxParts.
        return std::clamp<size_t>(locator.totalDisks, 1, kMaxParts);
    }
    return 1;
}

// The highest number N of the files `base`.N beside it (3 digits or more).
size_t HighestCutPart(const std::string &base) {
    const size_t slash = base.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : base.substr(0, slash + 1);
    const std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    size_t highest = 1;
    if (!d)
        return highest;
    while (const dirent *e = readdir(d.get())) {
        const std::string name = e->d_name;
        if (name.size() < stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
            name[stem.size()] != '.')
            continue;
        const std::string digits = name.substr(stem.size() + 1);
        // At most six digits, so stoul cannot overflow.
        if (digits.size() < 3 || digits.size() > 6 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        highest = std::max<size_t>(highest, std::stoul(digits));
    }
    return std::min(highest, kMaxParts);
}

std::string Numbered(const std::string &base, const char *format, size_t n) {
    char suffix[16];
    snprintf(suffix, sizeof(suffix), format, unsigned(n));
    return base + suffix;
}

}  // namespace

std::vector<std::string> MissingPartTexts(const OpenedArchive &opened) {
    constexpr size_t kNamed = 10;
    std::vector<std::string> texts;
    for (size_t i = 0; i < opened.missing.size() && i < kNamed; ++i)
        texts.push_back(opened.missing[i]);
    if (opened.missing.size() > kNamed)
        texts.push_back(std::to_string(opened.missing.size() - kNamed) + " more parts are missing");
    return texts;
}

// Needs a path with a three-letter extension. Disk 1 of "a.ZIP" is "a.Z01", disk 100 of "a.zip" is
// "a.z100".
std::string SpannedPartPath(const std::string &lastPart, size_t disk) {
    const std::string stem = lastPart.substr(0, lastPart.size() - 3);
    const char z = lastPart[lastPart.size() - 3];  // the extension's case
    return Numbered(stem + (z == 'Z' ? "Z" : "z"), disk < 100 ? "%02u" : "%u", disk);
}

// Missing parts do not set error; the caller finds them in opened.missing. If the named file
// itself fails to open, file is left untouched.
OpenedArchive OpenSplitAware(ArchiveFile &file, const std::string &path) {
    OpenedArchive opened;
    Part named;
    if ((opened.error = OpenPart(path, named)) != 0)
        return opened;
    auto parts = std::make_shared<Parts>();
    bool spanned = false;
    if (EndsWith(path, ".zip", true)) {
        const size_t disks = DisksOf(named);
        if (disks > 1) {
            spanned = true;
            for (size_t d = 1; d < disks; ++d) {
                Part part;
                const std::string name = SpannedPartPath(path, d);
                if (OpenPart(name, part) != 0) {
                    // Any failure to open counts as missing. The reset leaves the descriptor
                    // invalid, which is how Read recognises the gap.
                    part = Part{};
                    part.path = name;
                    part.size = kMaxDiskSize;
                    opened.missing.push_back(name + " is missing");
                }
                parts->list.push_back(std::move(part));
            }
        }
    } else if (EndsWith(path, ".001", false)) {
        const std::string base = path.substr(0, path.size() - 4);
        const size_t highest = HighestCutPart(base);
        const uint64_t pieceSize = named.size;
        parts->list.push_back(std::move(named));
        for (size_t n = 2; n <= highest; ++n) {
            Part part;
            const std::string name = Numbered(base, n < 1000 ? ".%03u" : ".%u", n);
            if (OpenPart(name, part) != 0) {
                part = Part{};
                part.path = name;
                // Assumes pieces of equal length, taking the first as the measure, so that the
                // pieces after the gap keep their offsets.
                part.size = pieceSize;
                opened.missing.push_back(name + " is missing");
            }
            parts->list.push_back(std::move(part));
        }
    }
    // The named file is the last disk of a spanned set but the first piece of a cut one, hence it
    // is appended only here.
    if (spanned)
        parts->list.push_back(std::move(named));
    if (parts->list.size() <= 1) {
        // A lone .001 was already moved into the list, so named no longer owns its descriptor.
        Part &single = parts->list.empty() ? named : parts->list.front();
        posix_fadvise(single.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        file.Adopt(std::move(single.fd), single.size);
        return opened;
    }
    std::vector<uint64_t> starts;
    uint64_t at = 0;
    for (Part &part : parts->list) {
        part.start = at;
        starts.push_back(at);
        at += part.size;
    }
    opened.parts = parts->list.size();
    // Capturing the shared pointer by value keeps the descriptors open until the last copy of the
    // reader is gone.
    file.AdoptReader([parts](uint64_t offset, void *buffer,
                             size_t length) { return parts->Read(offset, buffer, length); },
                     at);
    if (spanned)
        file.SetDiskStarts(std::move(starts));
    return opened;
}

}  // namespace kiv::engine
