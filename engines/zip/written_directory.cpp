/*
 * Puts words to a read-back that failed. The first walk of the new directory learns only that
 * something differs; Difference then walks it again with a sink that compares entry by entry and
 * keeps the text of the first mismatch. Failed turns such a reason, or the reader's own, into the
 * job's write error.
 */
#include "engines/zip/written_directory.h"

namespace kiv::zipengine::readback {

namespace {

// The first entry that differs, and how.
class Detail final : public kiv::engine::DirectorySink {
  public:
    Detail(size_t count, const MeantFn &meant) : count_(count), meant_(meant) {}

    void Add(const kiv::engine::CentralEntry &c) override {
        ++seen_;
        // Later entries are still counted but no longer compared, so the text names the first
        // mismatch in walk order.
        if (!problem_.empty())
            return;
        if (c.index >= count_) {
            problem_ = "an entry more than written: " + std::string(c.name);
            return;
        }
        const MeantEntry m = meant_(c.index);
        // The order decides what is reported: an entry shifted by one place differs in several
        // fields at once, and its name says the most.
        const char *field = c.name != m.name                  ? "name"
                            : c.header.crc32 != m.crc         ? "CRC"
                            : c.uncompressedSize != m.size    ? "size"
                            : c.compressedSize != m.csize     ? "compressed size"
                            : c.localHeaderOffset != m.offset ? "offset"
                                                              : nullptr;
        if (field)
            problem_ = std::string(m.name) + ": its " + field + " does not read back as written";
    }
    void SetDataLimit(size_t, uint64_t) override {}
    std::string NameOf(size_t index) const override {
        return index < count_ ? std::string(meant_(index).name) : "#" + std::to_string(index);
    }

    std::string Text() const {
        if (!problem_.empty())
            return problem_;
        // Without a differing field the count is the reason: 3 headers read where 5 were meant
        // gives "3 entries instead of 5".
        return std::to_string(seen_) + " entries instead of " + std::to_string(count_);
    }

  private:
    size_t count_;
    const MeantFn &meant_;
    size_t seen_ = 0;
    std::string problem_;
};

}  // namespace

std::string Difference(const kiv::engine::ArchiveFile &file, size_t count, const MeantFn &meant) {
    Detail detail(count, meant);
    kiv::engine::DirectoryLayout layout;
    if (kiv::engine::CoreStatus s = kiv::engine::ReadCentralDirectory(file, detail, layout);
        !s.ok())
        return s.text;  // the file changed since the first walk
    return detail.Text();
}

JobStatus Failed(const std::string &archivePath, const JobMessages &msg,
                 const std::string &reason) {
    return msg.Fail(KIVZIP_ERR_WRITE,
                    archivePath + ": the new archive does not read back as written: " + reason);
}

}  // namespace kiv::zipengine::readback
