// The listing: one line per chosen entry through the message callback,
// as the directory is walked.
#include <string>

#include "engines/common/dos_time.h"
#include "engines/common/percent.h"
#include "engines/common/zip_format.h"
#include "engines/unzip/unzip_job_p.h"

namespace kiv::unzip {
namespace zf = kiv::zipfmt;

int32_t Job::List() {
    return ReadEntries([](size_t) { return true; },
                       [this](const ArchiveEntry &e, size_t index) { ListEntry(e, index); });
}

// One line of a listing (or one record, for a host that asked for records).
void Job::ListEntry(const ArchiveEntry &e, size_t index) {
    if (!filter_.Chosen(e.name))
        return;
    ++matched_;
    if (s_.hooks && s_.hooks->listed) {
        s_.hooks->listed(e, index);
        return;
    }
    if (!cb_.message)
        return;
    kiv::engine::LocalDateTime when = kiv::engine::SplitDosDateTime(e.dosTime);
    if (e.modified >= 0)
        kiv::engine::LocalFromUnix(e.modified, when);
    const int64_t pct = kiv::RoundedPercent(e.compressedSize, e.uncompressedSize);
    const uint32_t factor = pct >= 32767 ? 32767u : uint32_t(pct);
    std::string path(e.name);
    std::string method = zf::MethodName(e.contentMethod());
    if (s_.exactSizes && cb_.print &&
        (e.uncompressedSize > 0x7FFFFFFF || e.compressedSize > 0x7FFFFFFF)) {
        std::string sizes = "sizes: " + std::to_string(e.uncompressedSize) + " " +
                            std::to_string(e.compressedSize) + "\n";
        cb_.print(sizes.data(), uint32_t(sizes.size()));
    }
    cb_.message(Saturate32(e.uncompressedSize), Saturate32(e.compressedSize), factor,
                uint32_t(when.month), uint32_t(when.day), uint32_t(when.year), uint32_t(when.hour),
                uint32_t(when.minute), int32_t(' '), path.data(), method.data(), e.crc32,
                int32_t(e.encrypted() ? 'E' : ' '));
}

}  // namespace kiv::unzip
