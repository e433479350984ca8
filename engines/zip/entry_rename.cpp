// An old entry copied under a new name. The name is in both headers, so the
// local header is written anew (its fields and extra block as stored) and
// the data behind it is copied as it stands: neither cipher keys on the
// name, so encrypted entries stay readable with their password.
#include <algorithm>

#include "engines/common/central_directory.h"
#include "engines/zip/entry_writer.h"
#include "engines/zip/extra_fields.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;

namespace {

// The flags of an entry whose name becomes `name`: UTF-8 when it needs it.
uint16_t FlagsFor(uint16_t flags, const std::string &name) {
    flags = uint16_t(flags & ~zf::kFlagUtf8);
    return NeedsUtf8Flag(name) ? uint16_t(flags | zf::kFlagUtf8) : flags;
}

}  // namespace

JobStatus EntryWriter::CopyRenamed(const kiv::engine::ArchiveFile &archive, const OldEntry &e,
                                   const std::string &name) {
    if (JobStatus s = FlushCopies(); !s.ok())
        return s;
    const std::string oldName(e.name());
    auto damaged = [&](int32_t status, const std::string &why) {
        return msg_.Fail(status, target_.archivePath() + ": " + oldName + ": " + why,
                         {oldName, target_.archivePath(), why, 0});
    };
    uint64_t dataOffset = 0;
    if (kiv::engine::CoreStatus s = kiv::engine::LocateEntryData(
            archive, e.localOffset, e.compressedSize, e.spanEnd, dataOffset);
        !s.ok())
        return damaged(StatusOf(s.code), s.text);
    std::string local(size_t(dataOffset - e.localOffset), '\0');
    if (!archive.ReadAt(e.localOffset, local.data(), local.size()))
        return damaged(KIVZIP_ERR_DAMAGED, kiv::engine::ReadFailureText());
    const auto *raw = reinterpret_cast<const uint8_t *>(local.data());
    const size_t nameLength = zf::Get16(raw + zf::offsets::local::kNameLength);
    const size_t extraLength = zf::Get16(raw + zf::offsets::local::kExtraLength);
    if (zf::kLocalHeaderSize + nameLength + extraLength != local.size())
        return damaged(KIVZIP_ERR_DAMAGED, "local header does not match its data");
    // A Unicode path field would name the entry by its old name in readers
    // that prefer it.
    const std::string localExtra = FitExtra(RemoveExtra(
        local.substr(zf::kLocalHeaderSize + nameLength, extraLength), zf::kExtraUnicodePath));
    const uint16_t localFlags = FlagsFor(zf::Get16(raw + zf::offsets::local::kFlags), name);
    if (name.size() > 0xFFFF)
        return msg_.Fail(KIVZIP_ERR_BAD_OPTIONS, name + ": name too long",
                         {name, "", "name too long", 0});

    std::string header = local.substr(0, zf::offsets::local::kNameLength);
    header[zf::offsets::local::kFlags] = char(localFlags & 0xFF);
    header[zf::offsets::local::kFlags + 1] = char(localFlags >> 8);
    zf::Put16(header, uint16_t(name.size()));
    zf::Put16(header, uint16_t(localExtra.size()));
    header += name;
    header += localExtra;

    ArchiveOutput &out = target_.out();
    const uint64_t offset = out.position();
    out.KeepTogether(header.size());
    out.Write(header);
    if (copyBuffer_.empty())
        copyBuffer_.resize(1u << 20);
    for (uint64_t pos = dataOffset; pos < e.spanEnd;) {
        const size_t want = size_t(std::min<uint64_t>(copyBuffer_.size(), e.spanEnd - pos));
        if (!archive.ReadAt(pos, copyBuffer_.data(), want))
            return damaged(KIVZIP_ERR_DAMAGED, kiv::engine::ReadFailureText());
        out.Write(copyBuffer_.data(), want);
        pos += want;
        if (JobStatus s = target_.CheckOutput(); !s.ok())
            return s;
        if (msg_.Advance(name, want, pos - dataOffset, e.spanEnd - dataOffset))
            return msg_.Fail(KIVZIP_ERR_CANCELLED, "cancelled");
    }

    zf::CentralHeader central = e.header;
    central.flags = FlagsFor(central.flags, name);
    order_.push_back({nullptr, central_.size()});
    central_.push_back({central, name, RemoveExtra(std::string(e.extra()), zf::kExtraUnicodePath),
                        std::string(e.comment()), e.uncompressedSize, e.compressedSize, offset});
    msg_.EntryDone(KIVZIP_ACTION_RENAMED, name, oldName, e.header.method, e.uncompressedSize,
                   e.compressedSize);
    return {};
}

}  // namespace kiv::zipengine
