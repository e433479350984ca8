#include "engines/zip/written_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

#include "engines/common/archive_file.h"
#include "engines/common/central_directory.h"

namespace kiv::zipengine {

namespace {

// Terms that do not wait for each other: the digest of millions of entries
// costs little more than reading them.
uint64_t Mix(uint64_t h) {
    h = (h ^ (h >> 32)) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 29);
}

// Words added with a turn for their place: a few instructions a word.
uint64_t NameDigest(std::string_view name) {
    uint64_t acc = name.size();
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t w;
        memcpy(&w, name.data() + i, 8);
        acc += std::rotl(w, int(i & 63));
    }
    uint64_t w = 0;
    if (i < name.size() && name.size() >= 8) {
        memcpy(&w, name.data() + name.size() - 8, 8);  // the last eight, overlapping
    } else {
        for (size_t j = i; j < name.size(); ++j) w = (w << 8) | uint8_t(name[j]);
    }
    return acc ^ (w * 0xc4ceb9fe1a85ec53ull);
}

// Compares each header with the writer's record as the reader walks them;
// keeps the first difference.
class Comparison final : public kiv::engine::DirectorySink {
  public:
    // `detailed`: each entry against the writer's; else only the digest.
    Comparison(size_t count, const std::function<MeantEntry(size_t)> &meant, bool detailed)
        : count_(count), meant_(meant), detailed_(detailed) {}

    void Expect(size_t) override { walking_ = true; }
    void Add(const kiv::engine::CentralEntry &c) override {
        ++seen_;
        if (!detailed_) {
            digest_.Add({c.name, c.header.crc32, c.uncompressedSize, c.compressedSize,
                         c.localHeaderOffset});
            return;
        }
        if (!problem_.empty())
            return;
        if (c.index >= count_) {
            problem_ = "an entry more than written: " + std::string(c.name);
            return;
        }
        const MeantEntry m = meant_(c.index);
        const char *field = nullptr;
        if (c.name != m.name)
            field = "name";
        else if (c.header.crc32 != m.crc)
            field = "CRC";
        else if (c.uncompressedSize != m.size)
            field = "size";
        else if (c.compressedSize != m.csize)
            field = "compressed size";
        else if (c.localHeaderOffset != m.offset)
            field = "offset";
        if (field)
            problem_ = std::string(m.name) + ": its " + field + " does not read back as written";
    }
    void SetDataLimit(size_t, uint64_t) override {}
    std::string NameOf(size_t index) const override {
        return index < count_ ? std::string(meant_(index).name) : "#" + std::to_string(index);
    }

    const std::string &problem() const { return problem_; }
    const EntryDigest &digest() const { return digest_; }
    size_t seen() const { return seen_; }
    // The entry the reader was at when it gave up, when it was walking the
    // headers and had not passed them all.
    std::string StoppedAt() const {
        return walking_ && seen_ < count_ ? std::string(meant_(seen_).name) + ": " : "";
    }

  private:
    size_t count_;
    const std::function<MeantEntry(size_t)> &meant_;
    bool detailed_;
    size_t seen_ = 0;
    bool walking_ = false;
    EntryDigest digest_;
    std::string problem_;
};

}  // namespace

void EntryDigest::Add(const MeantEntry &e) {
    // The offset ties each entry to its place: a sum keeps the order.
    value_ += Mix(NameDigest(e.name) ^ (uint64_t(e.crc) * 0x9fb21c651e98df25ull) ^
                  (e.size * 0x2127599bf4325c37ull) ^ (e.csize * 0x880355f21e6d1965ull) ^
                  (e.offset * 0xd6e8feb86659fd93ull));
    ++count_;
}

JobStatus CheckWrittenDirectory(int fd, uint64_t size, const EntryDigest &written,
                                const std::function<MeantEntry(size_t)> &meant,
                                const std::string &archivePath, const JobMessages &msg) {
    const std::string failed = archivePath + ": the new archive does not read back as written: ";
    // The commit flushes the archive to disk; its write-back starts now, so
    // the disk writes while the directory is read back from the page cache.
    // Only a hint: a file system without it flushes at the commit as before.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    kiv::engine::Fd own(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!own.valid())
        return msg.Fail(KIVZIP_ERR_WRITE, failed + strerror(errno));
    kiv::engine::ArchiveFile file;
    file.Adopt(std::move(own), size);
    return CheckWrittenDirectory(file, written, meant, archivePath, msg);
}

JobStatus CheckWrittenDirectory(const kiv::engine::ArchiveFile &file, const EntryDigest &written,
                                const std::function<MeantEntry(size_t)> &meant,
                                const std::string &archivePath, const JobMessages &msg) {
    const std::string failed = archivePath + ": the new archive does not read back as written: ";
    const size_t count = size_t(written.count());
    kiv::engine::DirectoryLayout layout;
    Comparison quick(count, meant, false);
    const kiv::engine::CoreStatus read = kiv::engine::ReadCentralDirectory(file, quick, layout);
    if (!read.ok())
        return msg.Fail(KIVZIP_ERR_WRITE, failed + quick.StoppedAt() + read.text);
    if (quick.seen() == count && quick.digest().value() == written.value())
        return {};
    // Something differs: the entries one by one, for the first that does.
    Comparison detailed(count, meant, true);
    (void)kiv::engine::ReadCentralDirectory(file, detailed, layout);
    if (!detailed.problem().empty())
        return msg.Fail(KIVZIP_ERR_WRITE, failed + detailed.problem());
    return msg.Fail(KIVZIP_ERR_WRITE, failed + std::to_string(quick.seen()) +
                                          " entries instead of " + std::to_string(count));
}

}  // namespace kiv::zipengine
