#include "engines/zip/entry_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engines/common/central_directory.h"
#include "engines/common/cp437.h"
#include "engines/common/dos_time.h"
#include "engines/common/fd_io.h"
#include "engines/common/percent.h"
#include "engines/zip/encoders/method_encoder.h"
#include "engines/zip/extra_fields.h"
#include "engines/zip/written_directory.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;

namespace {

// One entry per method the writer produces.
const WriteMethod kWriteMethods[] = {
    {zf::kMethodStored, "stored"}, {zf::kMethodDeflated, "deflated"},
    {zf::kMethodBzip2, "bzipped"}, {zf::kMethodLzma, "LZMA"},
    {zf::kMethodXz, "xz"},         {zf::kMethodZstd, "zstd"},
};

// An old entry whose central header AppendCentral would write as it stands
// but for the offset and the disk number: no value needs ZIP64 and the
// extra block is whole fields without a ZIP64 one. Most entries of a large
// archive are; they skip the copies of their name and extra.
bool FitsAsStored(const OldEntry &e, PartSink::Place at) {
    if (e.uncompressedSize >= zf::kZip64Marker32 || e.compressedSize >= zf::kZip64Marker32 ||
        at.offset >= zf::kZip64Marker32 || at.disk >= zf::kZip64Marker16)
        return false;
    const std::string_view extra = e.extra();
    size_t pos = 0;
    while (pos + zf::kExtraHeaderSize <= extra.size()) {
        auto *p = reinterpret_cast<const uint8_t *>(extra.data() + pos);
        if (zf::Get16(p) == zf::kExtraZip64)
            return false;
        pos += zf::kExtraHeaderSize + zf::Get16(p + 2);
    }
    return pos == extra.size();
}

constexpr size_t kCopyBlock = 1u << 20;
constexpr size_t kCentralFlush = 1u << 20;

}  // namespace

bool NeedsUtf8Flag(std::string_view name) {
    return !kiv::engine::IsAscii(name) && kiv::engine::IsValidUtf8(name);
}

const WriteMethod &WriteMethodFor(uint16_t id) {
    for (const WriteMethod &m : kWriteMethods)
        if (m.id == id)
            return m;
    return kWriteMethods[0];
}

// The share of size that packing saved, 0 to 100 (an entry that grew saved 0).
int Percent(uint64_t size, uint64_t csize) {
    const int64_t saved = kiv::RoundedPercent(__int128{size} - csize, size);
    return saved < 0 ? 0 : (saved > 100 ? 100 : int(saved));
}

void EntryWriter::HeaderFields(const FoundFile &file, zf::LocalHeader &lh, zf::CentralHeader &ch,
                               std::string &localExtra, std::string &centralExtra) const {
    kiv::engine::DosDateTime dos = kiv::engine::DosFromUnix(int64_t(file.st.st_mtime));
    uint16_t flags = NeedsUtf8Flag(file.entryName) ? zf::kFlagUtf8 : 0;
    lh.flags = ch.flags = flags;
    lh.dosDate = ch.dosDate = dos.date;
    lh.dosTime = ch.dosTime = dos.time;
    zf::ExtendedTime times;
    times.modified = int64_t(file.st.st_mtime);
    times.accessed = int64_t(file.st.st_atime);
    // The field holds signed 32-bit seconds; times outside it are left out.
    auto fits = [](int64_t t) { return t >= INT32_MIN && t <= INT32_MAX; };
    if (fits(*times.modified) && fits(*times.accessed)) {
        zf::AppendExtra(localExtra, zf::kExtraExtendedTime, zf::MakeExtendedTimeData(times, false));
        zf::AppendExtra(centralExtra, zf::kExtraExtendedTime,
                        zf::MakeExtendedTimeData(times, true));
    }
    uint32_t mode = uint32_t(file.st.st_mode) & 07777;
    mode |= file.isDir ? zf::kUnixDirectory : file.isLink ? zf::kUnixSymlink : zf::kUnixRegular;
    ch.externalAttributes = zf::ExternalAttributesFor(mode, file.isDir);
    ch.versionMadeBy = zf::kVersionMadeByUnix;
}

JobStatus EntryWriter::Begin(const NewEntry &entry) {
    if (JobStatus s = FlushCopies(); !s.ok())
        return s;
    entry_ = entry;
    const FoundFile &file = *entry.file;
    zf::LocalHeader lh;
    header_ = zf::CentralHeader{};
    std::string localExtra;
    centralExtra_.clear();
    HeaderFields(file, lh, header_, localExtra, centralExtra_);
    lh.method = header_.method = entry.method;
    // Methods beyond deflate need a later reader, and LZMA says that its
    // data ends with an end marker.
    lh.versionNeeded = header_.versionNeeded =
        std::max(lh.versionNeeded, VersionNeededFor(entry.method));
    lh.flags = header_.flags = uint16_t(lh.flags | FlagsFor(entry.method));
    // An output that cannot seek cannot get the sizes patched in: they
    // follow the data.
    if (entry.streamed && !target_.out().seekable())
        lh.flags = header_.flags = uint16_t(lh.flags | zf::kFlagDataDescriptor);
    ownCipher_.reset();
    entryCipher_ = nullptr;
    if (entry.encrypt) {
        if (entry.sealed) {
            entryCipher_ = entry.sealed->cipher.get();
        } else {
            ownCipher_ = MakeEntryCipher(cipher_, password_);
            entryCipher_ = ownCipher_.get();
        }
        if (!entryCipher_)
            return msg_.Fail(KIVZIP_ERR_INTERNAL, "unknown cipher");
        entryCipher_->MarkHeaders(entry.streamed, lh, header_, localExtra, centralExtra_);
    }
    header_.internalAttributes = entry.text ? zf::kInternalAttrText : 0;
    const uint64_t overhead = entryCipher_ ? entryCipher_->Overhead() : 0;
    keepsCrc_ = !entryCipher_ || entryCipher_->KeepsCrc();

    // Sizes that may reach 4 GiB go into a ZIP64 extra field, in front of the
    // others. A streamed entry decides by its bound and fills the field in
    // (or its data descriptor) once the sizes are known.
    if (entry.streamed) {
        zip64_ = entry.sizeBound >= zf::kZip64Marker32;
    } else {
        lh.crc32 = header_.crc32 = keepsCrc_ ? entry.crc : 0;
        const uint64_t csize = entry.packedSize + overhead;
        zip64_ = entry.size >= zf::kZip64Marker32 || csize >= zf::kZip64Marker32;
        if (!zip64_) {
            lh.uncompressedSize = uint32_t(entry.size);
            lh.compressedSize = uint32_t(csize);
        }
    }
    zip64At_ = 0;
    if (zip64_) {
        lh.versionNeeded = header_.versionNeeded = std::max(lh.versionNeeded, zf::kVersionZip64);
        lh.uncompressedSize = lh.compressedSize = zf::kZip64Marker32;
        zf::Zip64Values v{entry.size, entry.packedSize + overhead, 0, 0};
        if (entry.streamed)
            v = {};
        std::string z;
        zf::AppendExtra(z, zf::kExtraZip64, zf::MakeZip64Data(v, true, true, false));
        localExtra = z + localExtra;
        zip64At_ = zf::kLocalHeaderSize + file.entryName.size() + zf::kExtraHeaderSize;
    }

    ArchiveOutput &out = target_.out();
    offset_ = out.position();
    dataWritten_ = 0;
    std::string header;
    lh.AppendTo(header, file.entryName, localExtra);
    msg_.Progress(entry.verb + file.entryName);
    out.KeepTogether(header.size());
    out.Write(header);
    if (entryCipher_) {
        std::string cipherHeader;
        const char *missing = nullptr;
        if (entry.sealed) {
            missing = entry.sealed->missing;
            cipherHeader = entry.sealed->header;
        } else {
            entryCipher_->Header(entry.streamed, entry.crc, lh.dosTime, cipherHeader, missing);
        }
        if (missing)
            return msg_.Fail(KIVZIP_ERR_INTERNAL,
                             std::string("no random bytes for the encryption ") + missing);
        out.Write(cipherHeader);
        dataWritten_ += cipherHeader.size();
    }
    return {};
}

JobStatus EntryWriter::Data(std::string &bytes) {
    if (entryCipher_ && !entry_.sealed)
        entryCipher_->Encrypt(reinterpret_cast<uint8_t *>(bytes.data()), bytes.size());
    target_.out().Write(bytes);
    dataWritten_ += bytes.size();
    // A streamed entry is long: stop at the first failed write.
    return entry_.streamed ? target_.CheckOutput() : JobStatus{};
}

void EntryWriter::AddCentralField(uint16_t id, std::string_view data) {
    kiv::zipfmt::AppendExtra(centralExtra_, id, data);
}

JobStatus EntryWriter::End(uint32_t crc, uint64_t size) {
    ArchiveOutput &out = target_.out();
    const FoundFile &file = *entry_.file;
    if (entryCipher_) {
        const std::string trailer =
            entry_.sealed ? entry_.sealed->trailer : entryCipher_->Trailer();
        out.Write(trailer);
        dataWritten_ += trailer.size();
    }
    const uint64_t csize = dataWritten_;
    const uint32_t storedCrc = keepsCrc_ ? crc : 0;
    if (entry_.streamed) {
        if (header_.flags & zf::kFlagDataDescriptor) {
            std::string dd;
            zf::Put32(dd, zf::kDataDescriptorSig);
            zf::Put32(dd, storedCrc);
            if (zip64_) {
                zf::Put64(dd, csize);
                zf::Put64(dd, size);
            } else {
                zf::Put32(dd, uint32_t(csize));
                zf::Put32(dd, uint32_t(size));
            }
            out.Write(dd);
        } else {
            // Patch the sizes and CRC into the local header written above.
            std::string patch;
            zf::Put32(patch, storedCrc);
            zf::Put32(patch, zip64_ ? zf::kZip64Marker32 : uint32_t(csize));
            zf::Put32(patch, zip64_ ? zf::kZip64Marker32 : uint32_t(size));
            out.WriteAt(offset_ + zf::offsets::local::kCrc32, patch.data(), patch.size());
            if (zip64_) {
                std::string sizes;
                zf::Put64(sizes, size);
                zf::Put64(sizes, csize);
                out.WriteAt(offset_ + zip64At_, sizes.data(), sizes.size());
            }
        }
        if (JobStatus s = target_.CheckOutput(); !s.ok())
            return s;
    }
    header_.crc32 = storedCrc;
    if (!zip64_ && (size >= zf::kZip64Marker32 || csize >= zf::kZip64Marker32))
        return msg_.Fail(KIVZIP_ERR_INTERNAL, file.entryName + " grew beyond its expected size");
    const uint64_t plain = csize - (entryCipher_ ? entryCipher_->Overhead() : 0);
    msg_.Progress(std::string(" (") + WriteMethodFor(entry_.method).verb + " " +
                  std::to_string(Percent(size, plain)) + "%)");
    msg_.Progress("\n");
    msg_.EntryDone(entry_.action, file.entryName, file.diskPath, entry_.method, size, csize);
    order_.push_back({nullptr, central_.size()});
    central_.push_back({header_, file.entryName, centralExtra_, "", size, csize, offset_});
    entryCipher_ = nullptr;
    ownCipher_.reset();
    totalIn_ += size;
    totalOut_ += csize;
    ++written_;
    return {};
}

JobStatus EntryWriter::Abandon() {
    const bool rewound = target_.out().Rewind(offset_);
    entryCipher_ = nullptr;
    ownCipher_.reset();
    if (!rewound && !target_.out().error())
        return msg_.Fail(KIVZIP_ERR_READ,
                         entry_.file->entryName + ": cannot be left out: the stream has its start",
                         {entry_.file->entryName, entry_.file->diskPath,
                          "cannot be read, and the stream has the start of its entry", 0});
    return target_.CheckOutput();
}

JobStatus EntryWriter::CopyOld(const kiv::engine::ArchiveFile &archive, const OldEntry &entry) {
    // Entries that follow each other in the old archive are copied as one
    // run, through one buffer, when something else is written or at the end.
    if (runEnd_ > runStart_ && (copyFrom_ != &archive || entry.localOffset != runEnd_))
        if (JobStatus s = FlushCopies(); !s.ok())
            return s;
    if (runEnd_ == runStart_) {
        copyFrom_ = &archive;
        runStart_ = runEnd_ = entry.localOffset;
        runFirst_ = order_.size();
    }
    const uint64_t offset = target_.out().position() + (runEnd_ - runStart_);
    runEnd_ = entry.spanEnd;
    order_.push_back({&entry, offset});
    return {};
}

// Each entry is copied as it stands, local header to the next record: its
// local header must be there and its data must fit before that record. The
// headers are checked in the copy buffer as they pass (a read of each of
// millions of headers would cost more than the copy); the reader's check
// of the spans keeps every header inside the run. A local header that
// disagrees with the central record is not copied on: it is written again
// from the central record, and the entries after it move by the difference.
JobStatus EntryWriter::FlushCopies() {
    if (runEnd_ == runStart_)
        return {};
    if (copyBuffer_.empty())
        copyBuffer_.resize(kCopyBlock);
    ArchiveOutput &out = target_.out();
    size_t slot = runFirst_;
    int64_t shift = 0;            // of the entries from `slot` on, against what CopyOld reckoned
    std::vector<uint8_t> header;  // a local header beyond the buffer's end
    for (uint64_t pos = runStart_; pos < runEnd_;) {
        const size_t want = size_t(std::min<uint64_t>(copyBuffer_.size(), runEnd_ - pos));
        if (!copyFrom_->ReadAt(pos, copyBuffer_.data(), want))
            return msg_.Fail(KIVZIP_ERR_DAMAGED, "cannot read " + target_.archivePath() + ": " +
                                                     kiv::engine::ReadFailureText());
        const auto *buffer = reinterpret_cast<const uint8_t *>(copyBuffer_.data());
        // Of a split archive the buffer goes out header by header, so that
        // each header starts a part when it would cross the end of one.
        size_t written = 0;
        uint64_t resume = 0;  // where the copy goes on after a header written again
        for (; slot < order_.size() && order_[slot].old->localOffset < pos + want; ++slot) {
            const OldEntry &e = *order_[slot].old;
            order_[slot].value += uint64_t(shift);
            const uint64_t at = e.localOffset - pos;
            uint64_t dataOffset = 0;
            const kiv::engine::CentralFacts facts = FactsOf(e);
            if (kiv::engine::LocalHeaderFitsAndAgrees(buffer + at, size_t(want - at), e.localOffset,
                                                      e.spanEnd, facts, dataOffset)) {
                // The usual case: checked, and it agrees.
                if (out.split()) {
                    out.Write(buffer + written, size_t(at) - written);
                    written = size_t(at);
                    out.KeepTogether(size_t(dataOffset - e.localOffset));
                }
                continue;
            }
            const uint8_t *local = nullptr;
            kiv::engine::CoreStatus s;
            if (at + zf::kLocalHeaderSize <= want) {
                s = kiv::engine::CheckLocalHeader(buffer + at, e.localOffset, e.compressedSize,
                                                  e.spanEnd, dataOffset);
                if (s.ok() && at + (dataOffset - e.localOffset) <= want)
                    local = buffer + at;
            } else {
                s = kiv::engine::LocateEntryData(*copyFrom_, e.localOffset, e.compressedSize,
                                                 e.spanEnd, dataOffset);
            }
            if (!s.ok())
                return msg_.Fail(StatusOf(s.code), target_.archivePath() + ": " +
                                                       std::string(e.name()) + ": " + s.text);
            const size_t oldLength = size_t(dataOffset - e.localOffset);
            if (out.split()) {
                out.Write(buffer + written, size_t(at) - written);
                written = size_t(at);
            }
            if (!local) {
                header.resize(oldLength);
                if (!copyFrom_->ReadAt(e.localOffset, header.data(), oldLength))
                    return msg_.Fail(KIVZIP_ERR_DAMAGED, "cannot read " + target_.archivePath() +
                                                             ": " + kiv::engine::ReadFailureText());
                local = header.data();
            }
            const std::string differs = kiv::engine::LocalHeaderSameAs(local, facts)
                                            ? std::string()
                                            : kiv::engine::LocalHeaderDisagreement(local, facts);
            if (differs.empty()) {
                out.KeepTogether(oldLength);
                continue;
            }
            const size_t nameLength = zf::Get16(local + zf::offsets::local::kNameLength);
            const std::string rewritten = LocalHeaderFromCentral(
                e, std::string_view(
                       reinterpret_cast<const char *>(local) + zf::kLocalHeaderSize + nameLength,
                       oldLength - zf::kLocalHeaderSize - nameLength));
            out.Write(buffer + written, size_t(at) - written);
            out.KeepTogether(rewritten.size());
            out.Write(rewritten);
            shift += int64_t(rewritten.size()) - int64_t(oldLength);
            const std::string name(e.name());
            msg_.Warn(target_.archivePath() + ": " + name +
                          ": its local header disagreed with the central directory (" + differs +
                          "); written again from the central directory",
                      {name, target_.archivePath(), "local header unlike the central record", 0});
            resume = dataOffset;
            ++slot;
            break;
        }
        if (resume) {
            pos = resume;
            if (JobStatus s = target_.CheckOutput(); !s.ok())
                return s;
            continue;
        }
        out.Write(copyBuffer_.data() + written, want - written);
        pos += want;
        if (JobStatus s = target_.CheckOutput(); !s.ok())
            return s;
        if (msg_.structured() && slot > runFirst_) {
            const std::string name(order_[slot - 1].old->name());
            if (msg_.Advance(name, want, 0, 0))
                return msg_.Fail(KIVZIP_ERR_CANCELLED, "cancelled");
        }
    }
    runStart_ = runEnd_ = 0;
    return {};
}

void EntryWriter::KeepOld(const OldEntry &e) {
    order_.push_back({&e, e.localOffset});
}

// Appends the central header of one entry, with a ZIP64 extra for the values
// that need it.
void EntryWriter::AppendCentral(std::string &cd, CentralRecord r, PartSink::Place at) {
    bool bigU = r.size >= zf::kZip64Marker32;
    bool bigC = r.csize >= zf::kZip64Marker32;
    bool bigO = at.offset >= zf::kZip64Marker32;
    bool bigD = at.disk >= zf::kZip64Marker16;
    std::string extra = RemoveExtra(r.extra, zf::kExtraZip64);
    // Every field a marker may stand for is written again, the disk number
    // too: the old ZIP64 field goes, so a marker kept from the old header
    // would point at nothing. The offset counts from the start of the disk
    // (the part) the local header is on.
    r.header.diskStart = bigD ? zf::kZip64Marker16 : uint16_t(at.disk);
    r.header.uncompressedSize = bigU ? zf::kZip64Marker32 : uint32_t(r.size);
    r.header.compressedSize = bigC ? zf::kZip64Marker32 : uint32_t(r.csize);
    r.header.localHeaderOffset = bigO ? zf::kZip64Marker32 : uint32_t(at.offset);
    if (bigU || bigC || bigO || bigD) {
        zf::Zip64Values v{r.size, r.csize, at.offset, at.disk};
        std::string z64;
        zf::AppendExtra(z64, zf::kExtraZip64, zf::MakeZip64Data(v, bigU, bigC, bigO, bigD));
        extra = z64 + extra;
        if (r.header.versionNeeded < zf::kVersionZip64)
            r.header.versionNeeded = zf::kVersionZip64;
    }
    r.header.AppendTo(cd, r.name, FitExtra(extra), r.comment);
}

// Readers take the 20 bytes in front of the end record for a ZIP64 locator
// when they start with its signature: the end of the last central header
// (an old entry's comment) or of a stub in front of no entries may. Such an
// archive gets ZIP64 end records of its own, so the locator found is ours.
bool EntryWriter::LocatorLookalikeBefore(const std::string &cdTail, uint64_t cdEnd) {
    if (cdEnd < zf::kZip64LocatorSize)
        return false;
    uint8_t before[zf::kZip64LocatorSize];
    if (cdTail.size() >= sizeof(before)) {
        memcpy(before, cdTail.data() + cdTail.size() - sizeof(before), sizeof(before));
    } else {
        if (!target_.out().ReadBack(cdEnd - sizeof(before), before, sizeof(before)))
            return true;  // unknown: the ZIP64 records are never wrong
    }
    zf::Zip64Locator locator;
    return locator.Parse(before, sizeof(before));
}

inline MeantEntry EntryWriter::Meant(size_t index) const {
    const Slot &slot = order_[index];
    if (slot.old) {
        const OldEntry &e = *slot.old;
        return {e.name(), e.header.crc32, e.uncompressedSize, e.compressedSize, slot.value};
    }
    const CentralRecord &r = central_[slot.value];
    return {r.name, r.header.crc32, r.size, r.csize, r.offset};
}

JobStatus EntryWriter::Finish(const std::string &comment) {
    if (JobStatus s = FlushCopies(); !s.ok())
        return s;
    ArchiveOutput &out = target_.out();
    const bool split = out.split();
    uint64_t cdStart = out.position();
    std::string cd;
    // Of a split archive each central header goes out on its own, so that
    // none crosses the end of a part; the records on the last part are
    // counted for the end record.
    uint32_t lastDisk = 0;
    uint64_t onLastDisk = 0;
    for (size_t i = 0; i < order_.size(); ++i) {
        const Slot &slot = order_[i];
        if (slot.old) {
            const OldEntry &e = *slot.old;
            const PartSink::Place at = out.Locate(slot.value);
            if (FitsAsStored(e, at)) {
                zf::CentralHeader h = e.header;
                h.uncompressedSize = uint32_t(e.uncompressedSize);
                h.compressedSize = uint32_t(e.compressedSize);
                h.localHeaderOffset = uint32_t(at.offset);
                h.diskStart = uint16_t(at.disk);
                h.AppendTo(cd, e.name(), e.extra(), e.comment());
            } else {
                AppendCentral(
                    cd,
                    {e.header, std::string(e.name()), std::string(e.extra()),
                     std::string(e.comment()), e.uncompressedSize, e.compressedSize, slot.value},
                    at);
            }
        } else {
            const CentralRecord &r = central_[slot.value];
            AppendCentral(cd, r, out.Locate(r.offset));
        }
        if (split) {
            out.KeepTogether(cd.size());
            const uint32_t disk = out.Locate(out.position()).disk;
            onLastDisk = disk == lastDisk ? onLastDisk + 1 : 1;
            lastDisk = disk;
        } else {
            ++onLastDisk;
        }
        if (split || cd.size() >= kCentralFlush) {
            out.Write(cd);
            cd.clear();
            if (JobStatus s = target_.CheckOutput(); !s.ok())
                return s;
        }
    }
    out.Write(cd);
    const uint64_t cdEnd = out.position();
    const uint64_t cdSize = cdEnd - cdStart;
    const uint64_t entries = order_.size();
    // The end records stay together on the last part; whether ZIP64 ones
    // are needed is settled before, by the most parts there may then be.
    const bool zip64 = entries >= zf::kZip64Marker16 || onLastDisk >= zf::kZip64Marker16 ||
                       cdSize >= zf::kZip64Marker32 ||
                       out.Locate(cdStart).offset >= zf::kZip64Marker32 ||
                       out.disks() >= zf::kZip64Marker16 - 1 || LocatorLookalikeBefore(cd, cdEnd);
    out.KeepTogether((zip64 ? zf::kZip64EndRecordSize + zf::kZip64LocatorSize : 0) +
                     zf::kEndRecordSize + comment.size());
    const PartSink::Place endAt = out.Locate(cdEnd);
    const PartSink::Place cdAt = out.Locate(cdStart);
    if (endAt.disk != lastDisk)
        onLastDisk = 0;  // the end records begin a part of their own
    auto marker16 = [](uint64_t v) {
        return v >= zf::kZip64Marker16 ? zf::kZip64Marker16 : uint16_t(v);
    };
    std::string tail;
    if (zip64) {
        zf::Zip64EndRecord z;
        z.diskNumber = endAt.disk;
        z.centralDirDisk = cdAt.disk;
        z.entriesOnDisk = onLastDisk;
        z.entriesTotal = entries;
        z.centralDirSize = cdSize;
        z.centralDirOffset = cdAt.offset;
        z.AppendTo(tail);
        zf::Zip64Locator loc;
        loc.endRecordDisk = endAt.disk;
        loc.endRecordOffset = endAt.offset;
        loc.totalDisks = endAt.disk + 1;
        loc.AppendTo(tail);
    }
    zf::EndRecord end;
    end.diskNumber = marker16(endAt.disk);
    end.centralDirDisk = marker16(cdAt.disk);
    end.entriesOnDisk = marker16(onLastDisk);
    end.entriesTotal = marker16(entries);
    end.centralDirSize = cdSize >= zf::kZip64Marker32 ? zf::kZip64Marker32 : uint32_t(cdSize);
    end.centralDirOffset =
        cdAt.offset >= zf::kZip64Marker32 ? zf::kZip64Marker32 : uint32_t(cdAt.offset);
    end.commentLength = uint16_t(comment.size());
    end.AppendTo(tail, comment);
    out.Write(tail);
    out.Flush();
    if (JobStatus s = target_.CheckOutput(); !s.ok())
        return s;
    // A stream has let go of its bytes: there is nothing to read back.
    if (!out.seekable())
        return {};
#ifdef KIVZIP_BENCH_NO_READBACK
    // Only in a benchmark's build that measures what the read-back costs.
    return {};
#else
    kiv::engine::ArchiveFile written;
    if (JobStatus s = target_.OpenWritten(written); !s.ok())
        return s;
    const auto meant = [this](size_t i) { return Meant(i); };
    return CheckWrittenDirectory(written, order_.size(), meant, target_.archivePath(), msg_);
#endif
}

}  // namespace kiv::zipengine
