#pragma once
// The walk behind ReadCentralDirectory (central_directory.h), as a template
// over the sink. The engines' tables take it through DirectorySink, one
// virtual call a header. A sink of a final type known where the walk is
// compiled gets its calls inlined, and the header fields it never reads are
// never stored: the writer's read-back of millions of new headers costs
// little more than reading them. The checks are the same either way; only
// the calls differ.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "engines/common/archive_file.h"
#include "engines/common/central_directory.h"
#include "engines/common/core_error.h"
#include "engines/common/zip_format.h"

namespace kiv::engine::walk {

// What the end records say about the directory.
struct EndValues {
    uint64_t entryCount = 0;
    uint64_t cdSize = 0;
    uint64_t cdOffset = 0;  // as recorded, without the prefix
    uint64_t cdEnd = 0;     // where the directory physically ends
    bool multiDisk = false;
    uint64_t thisDisk = 0;  // the disk of the end record
    uint64_t cdDisk = 0;    // the disk where the directory starts
};

// Finds the end records and checks what they say: on success `layout` has
// fileSize, start, size, prefix and comment, `v` the values for the walk.
CoreStatus LocateDirectory(const ArchiveFile &file, DirectoryLayout &layout, EndValues &v);
// `v` again from a layout ReadCentralDirectory filled, for another walk.
EndValues EndValuesOf(const DirectoryLayout &layout);

CoreStatus Damaged(std::string text);
CoreStatus ReadFailure();
CoreStatus TooLargeForMemory();

// The directory, read a window at a time. The window at a header holds
// the largest header there can be (46 + 3 x 65535 bytes) or the rest of
// the directory: one check a header, whatever its lengths.
class DirectoryWindow {
  public:
    static constexpr size_t kLargestHeader = kiv::zipfmt::kCentralHeaderSize + 3 * 65535u;
    static constexpr size_t kWindow = 4u << 20;
    static_assert(kWindow >= kLargestHeader, "a header fits a window");

    DirectoryWindow(const ArchiveFile &file, uint64_t start, uint64_t size)
        : file_(file), start_(start), size_(size) {}

    // The directory from `pos` (< size) on, at least up to the end of any
    // header there; null when the file cannot be read.
    const uint8_t *At(uint64_t pos) {
        if (pos < at_ || (pos + kLargestHeader > end_ && end_ < size_)) [[unlikely]]
            return Move(pos);
        return base_ + (pos - at_);
    }

  private:
    const uint8_t *Move(uint64_t pos);

    const ArchiveFile &file_;
    uint64_t start_, size_;
    std::vector<uint8_t> buffer_;
    const uint8_t *base_ = nullptr;
    uint64_t at_ = 0, end_ = 0;  // the directory's bytes [at_, end_) are at base_
};

// Where an entry's data lives, for the overlap check.
struct Span {
    uint64_t offset;
    uint64_t compressedSize;
    size_t index;
};

// The failure of a span that reaches into the next one or the directory.
CoreStatus Overlap(const std::string &name, bool last);

// Entries must not share or overlap data, nor reach into the directory: in
// file order, each span ends before the next one begins.
template <class Sink>
CoreStatus CheckSpan(const Span &s, uint64_t limit, bool last, Sink &sink) {
    const uint64_t minimalEnd = s.offset + kiv::zipfmt::kLocalHeaderSize;
    if (minimalEnd > limit || s.compressedSize > limit - minimalEnd)
        return Overlap(sink.NameOf(s.index), last);
    sink.SetDataLimit(s.index, limit);
    return {};
}

// The check of spans kept whole and sorted.
template <class Sink>
CoreStatus CheckSpans(std::vector<Span> &spans, uint64_t cdStart, Sink &sink) {
    const auto byOffset = [](const Span &a, const Span &b) { return a.offset < b.offset; };
    if (!std::is_sorted(spans.begin(), spans.end(), byOffset))
        std::sort(spans.begin(), spans.end(), byOffset);
    for (size_t i = 0; i < spans.size(); ++i) {
        const bool last = i + 1 == spans.size();
        if (CoreStatus s = CheckSpan(spans[i], last ? cdStart : spans[i + 1].offset, last, sink);
            !s.ok())
            return s;
    }
    return {};
}

// Sums of the spans a walk saw, to tell whether another walk saw the same.
struct SpanSums {
    size_t count = 0;
    uint64_t offsets = 0, sizes = 0;  // wrapping
    bool operator==(const SpanSums &) const = default;
};

// The check as the walk goes. Writers list entries in file order as a rule:
// each span is then checked against the next one as it comes and none is
// kept, which spares millions of entries a table and a sort. Once an entry
// comes out of order the spans are all needed: the caller walks again for
// them (ordered() false).
template <class Sink>
class SpanCheck {
  public:
    SpanCheck(uint64_t cdStart, Sink &sink) : cdStart_(cdStart), sink_(sink) {}

    void Add(const Span &s) {
        ++sums_.count;
        sums_.offsets += s.offset;
        sums_.sizes += s.compressedSize;
        if (!ordered_)
            return;
        if (sums_.count > 1) {
            if (s.offset < last_.offset) [[unlikely]] {
                ordered_ = false;
                return;
            }
            Close(last_, s.offset);
        } else {
            first_ = s.offset;
        }
        last_ = s;
    }
    // The result once the walk is over, for spans in order: the first
    // overlap found. The walk goes on after one, so that a broken header
    // further on is reported as before.
    CoreStatus Finish() {
        if (sums_.count)
            Close(last_, cdStart_);
        if (!overlap_)
            return {};
        return CheckSpan(bad_, badLimit_, badLimit_ == cdStart_, sink_);
    }

    bool ordered() const { return ordered_; }
    size_t count() const { return sums_.count; }
    const SpanSums &sums() const { return sums_; }
    uint64_t first() const { return first_; }

  private:
    // Kept as values, not as a status: a status's text would keep the
    // check out of registers for millions of spans.
    void Close(const Span &s, uint64_t limit) {
        const uint64_t minimalEnd = s.offset + kiv::zipfmt::kLocalHeaderSize;
        if (minimalEnd <= limit && s.compressedSize <= limit - minimalEnd) [[likely]] {
            sink_.SetDataLimit(s.index, limit);
        } else if (!overlap_) {
            overlap_ = true;
            bad_ = s;
            badLimit_ = limit;
        }
    }

    uint64_t cdStart_;
    Sink &sink_;
    bool ordered_ = true;
    bool overlap_ = false;
    SpanSums sums_;
    uint64_t first_ = 0;
    Span last_{};
    Span bad_{};
    uint64_t badLimit_ = 0;
};

// A sink for the walk that only gathers spans.
class NoSink final : public DirectorySink {
  public:
    void Add(const CentralEntry &) override {}
    void SetDataLimit(size_t, uint64_t) override {}
    std::string NameOf(size_t) const override { return {}; }
};

// An entry's sizes and local header offset, ZIP64 values applied.
struct EntryPlace {
    uint64_t compressedSize = 0, uncompressedSize = 0, localHeaderOffset = 0;
};
// The fields of an entry a sink that only compares them reads: a sink with
// AddFacts(const EntryFacts &) gets these instead of a CentralEntry, whose
// copy of the whole header the compiler would store for each entry.
struct EntryFacts {
    size_t index;
    std::string_view name;
    uint32_t crc32;
    uint64_t compressedSize;  // ZIP64 values applied
    uint64_t uncompressedSize;
    uint64_t localHeaderOffset;  // absolute
};

// Applies the ZIP64 field and the disk's start to an entry whose header
// holds a marker or a disk number: the rare case, out of the walk's loop.
// It parses the header's fixed part at `raw` again, so that the header the
// walk parsed stays in registers.
struct ResolvedEntry {
    CoreStatus status;
    EntryPlace place;
};
ResolvedEntry ResolveEntry(const ArchiveFile &file, const EndValues &v, const uint8_t *raw,
                           std::string_view extra);

// Hands every header of the directory to the sink and its data span to the
// check (when one is given), or keeps the spans (when a vector is given).
template <class Sink, class Check>
CoreStatus WalkDirectory(const ArchiveFile &file, const EndValues &v, uint64_t prefix, Sink &sink,
                         Check *check, std::vector<Span> *spans) {
    namespace zf = kiv::zipfmt;
    const uint64_t cdStart = v.cdEnd - v.cdSize;
    DirectoryWindow window(file, cdStart, v.cdSize);
    if (spans)
        spans->reserve(size_t(v.entryCount));
    sink.Expect(size_t(v.entryCount));
    sink.ExpectBytes(v.cdSize);
    size_t found = 0;
    // Every header in the directory is read, not just the recorded count:
    // writers without ZIP64 keep only the low 16 bits of a count above
    // 65535, and an entry left out would be missing from a listing or be
    // dropped from a rewrite.
    uint64_t pos = 0;
    while (pos < v.cdSize) {
        zf::CentralHeader h;  // every field parsed: no store of the defaults is left
        const size_t fixed = size_t(std::min<uint64_t>(zf::kCentralHeaderSize, v.cdSize - pos));
        const uint8_t *p = window.At(pos);
        if (!p) [[unlikely]]
            return ReadFailure();
        if (!h.Parse(p, fixed)) [[unlikely]] {
            // Trailing bytes after the last header that are not a header.
            if (found == v.entryCount || (found & 0xFFFF) == v.entryCount)
                break;
            return Damaged("bad central directory header");
        }
        const size_t varLength = size_t(h.nameLength) + h.extraLength + h.commentLength;
        if (pos + zf::kCentralHeaderSize + varLength > v.cdSize) [[unlikely]]
            return Damaged("central directory header cut short");
        const char *var = reinterpret_cast<const char *>(p + zf::kCentralHeaderSize);
        const std::string_view extra(var + h.nameLength, h.extraLength);
        EntryPlace place{h.compressedSize, h.uncompressedSize, h.localHeaderOffset};
        if (h.uncompressedSize == zf::kZip64Marker32 || h.compressedSize == zf::kZip64Marker32 ||
            h.localHeaderOffset == zf::kZip64Marker32 || h.diskStart != 0) [[unlikely]] {
            ResolvedEntry resolved = ResolveEntry(file, v, p, extra);
            if (!resolved.status.ok())
                return std::move(resolved.status);
            place = resolved.place;
        } else if (place.localHeaderOffset > v.cdOffset) [[unlikely]] {
            return Damaged("entry offset beyond the central directory");
        }
        const std::string_view name(var, h.nameLength);
        const uint64_t localHeaderOffset = place.localHeaderOffset + prefix;  // at most cdStart
        if constexpr (requires { sink.AddFacts(EntryFacts{}); }) {
            sink.AddFacts({found, name, h.crc32, place.compressedSize, place.uncompressedSize,
                           localHeaderOffset});
        } else {
            // Every field given: a default-built entry would be cleared first.
            const CentralEntry e{found,
                                 h,
                                 name,
                                 extra,
                                 std::string_view(extra.data() + extra.size(), h.commentLength),
                                 place.compressedSize,
                                 place.uncompressedSize,
                                 localHeaderOffset};
            sink.Add(e);
        }
        if (check)
            check->Add({localHeaderOffset, place.compressedSize, found});
        if (spans)
            spans->push_back({localHeaderOffset, place.compressedSize, found});
        ++found;
        pos += zf::kCentralHeaderSize + varLength;
    }
    if (found != v.entryCount && (found & 0xFFFF) != (v.entryCount & 0xFFFF))
        return Damaged("entry count does not match the central directory");
    return {};
}

// ReadCentralDirectory for a sink of any type with DirectorySink's calls.
template <class Sink>
CoreStatus ReadCentralDirectoryWith(const ArchiveFile &file, Sink &sink, DirectoryLayout &layout) {
    EndValues v;
    if (CoreStatus s = LocateDirectory(file, layout, v); !s.ok())
        return s;
    const uint64_t cdStart = layout.start;
    SpanCheck<Sink> check(cdStart, sink);
    try {
        if (CoreStatus s = WalkDirectory(file, v, layout.prefix, sink, &check, nullptr); !s.ok())
            return s;
        layout.entries = check.count();
        if (check.ordered()) {
            if (CoreStatus s = check.Finish(); !s.ok())
                return s;
            layout.dataStart = check.count() ? check.first() : cdStart;
            return {};
        }
        std::vector<Span> spans;
        NoSink none;
        SpanCheck<NoSink> again(cdStart, none);
        if (CoreStatus s = WalkDirectory(file, v, layout.prefix, none, &again, &spans); !s.ok())
            return s;
        if (!(again.sums() == check.sums()))
            return Damaged("the archive changed while it was read");
        if (CoreStatus s = CheckSpans(spans, cdStart, sink); !s.ok())
            return s;
        layout.dataStart = spans.empty() ? cdStart : spans.front().offset;
    } catch (const std::bad_alloc &) {
        // Only a directory of this many real headers gets here.
        return TooLargeForMemory();
    }
    return {};
}

}  // namespace kiv::engine::walk
