#include "engines/unzip/entry_decoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engines/common/central_directory.h"
#include "engines/common/crc32.h"
#include "engines/common/decoders/stream_decoder.h"
#include "engines/common/zip_format.h"
#include "engines/unzip/indexed_inflate.h"
#include "engines/unzip/inflate_stream.h"
#include "engines/unzip/kivunzip.h"

namespace kiv::unzip {
namespace zf = kiv::zipfmt;

namespace {

// Deflate cannot expand data by more than about 1032:1; a declared size
// beyond that is a lie and is refused before any memory is spent on it.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Decodes a whole entry held in memory into exactly outSize bytes;
// `outgrown` tells when the content is larger than that.
using WholeDecodeFn = DecodeOutcome (*)(const uint8_t *in, size_t inSize, uint8_t *out,
                                        size_t outSize, bool &outgrown);
using StreamDecoderFn = std::unique_ptr<kiv::engine::StreamDecoder> (*)(
    uint16_t method, const kiv::engine::DecoderParams &params);

DecodeOutcome Bad(std::string text) {
    return {KIVUNZIP_ERR_MINOR, std::move(text)};
}

DecodeOutcome WriteFailure(int err) {
    if (err == ENOSPC || err == EDQUOT)
        return {KIVUNZIP_ERR_DISK_FULL, "disk full", err};
    return {KIVUNZIP_ERR_MINOR, std::string("write error: ") + strerror(err), err};
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor *ThreadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
        libdeflate_alloc_decompressor());
    return d.get();
}

// CR LF to LF, across chunk boundaries: a CR at the end of a chunk waits for
// the next one.
class LineEndConverter {
  public:
    // Converts in place; returns the new length.
    size_t Convert(uint8_t *data, size_t size) {
        size_t out = 0;
        size_t i = 0;
        if (heldCr_ && size > 0) {
            heldCr_ = false;
            if (data[0] != '\n') {
                // The held CR was a lone one: it goes back in front. The
                // buffer has no room before data[0], so emit it separately.
                pendingLoneCr_ = true;
            }
        }
        for (; i < size; ++i) {
            const uint8_t c = data[i];
            if (c == '\r') {
                if (i + 1 < size) {
                    if (data[i + 1] == '\n')
                        continue;  // drop the CR of CR LF
                } else {
                    heldCr_ = true;
                    continue;
                }
            }
            data[out++] = c;
        }
        return out;
    }
    bool TakeLoneCr() {
        const bool r = pendingLoneCr_;
        pendingLoneCr_ = false;
        return r;
    }
    bool held() const { return heldCr_; }

  private:
    bool heldCr_ = false;
    bool pendingLoneCr_ = false;
};

int Emit(ContentSink *sink, LineEndConverter *conv, uint8_t *data, size_t size) {
    if (!sink)
        return 0;
    if (conv) {
        size = conv->Convert(data, size);
        if (conv->TakeLoneCr()) {
            static const uint8_t cr = '\r';
            if (int err = sink->Write(&cr, 1))
                return err;
        }
    }
    return size ? sink->Write(data, size) : 0;
}

int Finish(ContentSink *sink, LineEndConverter *conv) {
    if (sink && conv && conv->held()) {
        static const uint8_t cr = '\r';
        return sink->Write(&cr, 1);
    }
    return 0;
}

void Count(DecodeRequest &rq, uint64_t bytes) {
    if (rq.produced)
        rq.produced->fetch_add(bytes, std::memory_order_relaxed);
}

DecodeOutcome CheckCrc(const ArchiveEntry &e, uint32_t crc) {
    if (crc == e.crc32 || !e.hasCrc())
        return {};
    char text[96];
    // The traditional cipher checks a password by one byte of its header: one
    // wrong password in 256 passes, and then only the CRC tells.
    const bool traditional = e.encrypted() && !e.aes && !(e.flags & zf::kFlagStrongEncryption);
    snprintf(text, sizeof(text), "bad CRC %s%08x (should be %08x)",
             traditional ? "or wrong password: CRC " : "", crc, e.crc32);
    return Bad(text);
}

// Old writers without ZIP64 keep only the low 32 bits of an uncompressed
// size of 4 GiB or more. For a deflated entry whose data could hold that
// much, the declared size is taken modulo 4 GiB: the deflate stream's own
// end, the CRC and deflate's largest ratio decide. A stored entry's content
// is its data, whose size (from a ZIP64 field) then differs from the
// declared one by a multiple of 4 GiB: the data's end and the CRC decide.
// Memory is unaffected, as such an entry is always streamed.
bool MayWrapSize(const ArchiveEntry &e, uint64_t dataSize) {
    if (e.contentMethod() == zf::kMethodStored)
        return dataSize > 0xFFFFFFFFull && (dataSize & 0xFFFFFFFFull) == e.uncompressedSize;
    return e.contentMethod() == zf::kMethodDeflated && !e.zip64Sizes &&
           dataSize * kMaxDeflateRatio > 0xFFFFFFFFull;
}

bool SizeMatches(const ArchiveEntry &e, uint64_t produced, bool mayWrap) {
    if (produced == e.uncompressedSize)
        return true;
    return mayWrap && produced > 0xFFFFFFFFull && (produced & 0xFFFFFFFFull) == e.uncompressedSize;
}

// A read that failed: the file ended early or cannot be read (which ends the
// job), or it touched a missing part of a split archive (only this entry
// fails).
DecodeOutcome ReadFailed() {
    return {kiv::engine::ReadFailedOnMissingPart() ? KIVUNZIP_ERR_MINOR : KIVUNZIP_ERR_EOF,
            kiv::engine::ReadFailureText()};
}

// Reads the cipher's trailer behind the data (an authentication code) and
// checks it against every enciphered byte. `readPos` bytes of the data went
// through the cipher already; the rest (a compressed stream may end before
// its data does) is read and covered here.
DecodeOutcome Authenticate(DecodeRequest &rq, uint64_t readPos) {
    if (!rq.cipher || !rq.cipher->Authenticates())
        return {};
    std::vector<uint8_t> rest;
    while (readPos < rq.dataSize) {
        rest.resize(size_t(std::min<uint64_t>(kStreamBufferSize, rq.dataSize - readPos)));
        if (!rq.file->ReadAt(rq.dataOffset + readPos, rest.data(), rest.size()))
            return ReadFailed();
        rq.cipher->Decrypt(rest.data(), rest.size());
        readPos += rest.size();
    }
    std::vector<uint8_t> stored(rq.cipher->TrailerSize());
    if (!rq.file->ReadAt(rq.dataOffset + rq.dataSize, stored.data(), stored.size()))
        return ReadFailed();
    if (!rq.cipher->CheckTrailer(stored.data()))
        return Bad("authentication code does not match: the data is damaged or was altered");
    return {};
}

DecodeOutcome DecodeStreamed(DecodeRequest &rq, ContentSink *sink,
                             std::unique_ptr<kiv::engine::StreamDecoder> decoder);

// Decodes a raw deflate stream held in memory.
DecodeOutcome InflateWhole(const uint8_t *in, size_t inSize, uint8_t *out, size_t outSize,
                           bool &outgrown) {
    size_t inUsed = 0, outUsed = 0;
    libdeflate_decompressor *d = ThreadDecompressor();
    if (!d)
        return {KIVUNZIP_ERR_MEM_DISK, "out of memory"};
    const auto rc =
        libdeflate_deflate_decompress_ex(d, in, inSize, out, outSize, &inUsed, &outUsed);
    if (rc == LIBDEFLATE_BAD_DATA)
        return Bad("bad compressed data");
    if (rc == LIBDEFLATE_INSUFFICIENT_SPACE) {
        outgrown = true;
        return Bad("more data than the declared size");
    }
    if (rc == LIBDEFLATE_SHORT_OUTPUT || outUsed != outSize)
        return Bad("less data than the declared size");
    if (rc != LIBDEFLATE_SUCCESS)
        return Bad("bad compressed data");
    return {};
}

std::unique_ptr<kiv::engine::StreamDecoder> MakeInflater(uint16_t,
                                                         const kiv::engine::DecoderParams &) {
    return MakeStreamInflater();
}

// Memory of an entry that is decoded whole unless it is large.
size_t WholeOrStreamedCost(const ArchiveEntry &e, const kiv::engine::DataHead &) {
    return IsStreamed(e) ? 2 * kStreamBufferSize : size_t(e.compressedSize + e.uncompressedSize);
}

// The streamed deflate entry's inflater (stored data has no decoder).
size_t InflaterState(const ArchiveEntry &e, const kiv::engine::DataHead &) {
    return IsStreamed(e) && e.contentMethod() == zf::kMethodDeflated ? kInflaterMemory : 0;
}

size_t SharedDecoderState(const ArchiveEntry &e, const kiv::engine::DataHead &head) {
    return kiv::engine::DecoderResidentMemory(e.contentMethod(), head, e.uncompressedSize);
}

// Memory of an entry that is always streamed: buffers no larger than it
// needs, and the decoder's own state.
size_t StreamedCost(const ArchiveEntry &e, const kiv::engine::DataHead &head) {
    const uint64_t buffers = std::min<uint64_t>(e.compressedSize, kStreamBufferSize) +
                             std::min<uint64_t>(e.uncompressedSize, kStreamBufferSize);
    return size_t(buffers) + SharedDecoderState(e, head);
}

// How the engine decodes one compression method.
struct MethodDecoder {
    uint16_t method;
    const char *verb;  // what an extraction prints for the entry
    // A declared size beyond the packed size times this (plus 1 KiB) is a
    // lie, refused before memory is spent on it; 0 when no bound is known.
    uint64_t maxRatio;
    WholeDecodeFn whole;     // null: the method always streams
    StreamDecoderFn stream;  // null for stored data, which is its own content
    // Memory of the entry's decoding, and the part of it that is the
    // decoder's state.
    size_t (*memory)(const ArchiveEntry &entry, const kiv::engine::DataHead &head);
    size_t (*state)(const ArchiveEntry &entry, const kiv::engine::DataHead &head);
};

// One entry per method decoded here; every other method that the shared
// streaming decoders know (engines/common/decoders) gets kSharedDecoder.
const MethodDecoder kMethodDecoders[] = {
    {zf::kMethodStored, "extracting", 0, nullptr, nullptr, WholeOrStreamedCost, InflaterState},
    {zf::kMethodDeflated, "inflating", kMaxDeflateRatio, InflateWhole, MakeInflater,
     [](const ArchiveEntry &e, const kiv::engine::DataHead &head) {
         return WholeOrStreamedCost(e, head) + InflaterState(e, head);
     },
     InflaterState},
};
constexpr MethodDecoder kSharedDecoder{
    0, "inflating", 0, nullptr, kiv::engine::MakeStreamDecoder, StreamedCost, SharedDecoderState};

const MethodDecoder *DecoderFor(uint16_t method) {
    for (const MethodDecoder &d : kMethodDecoders)
        if (d.method == method)
            return &d;
    return kiv::engine::HasStreamDecoder(method) ? &kSharedDecoder : nullptr;
}

DecodeOutcome DecodeWhole(DecodeRequest &rq, ContentSink *sink, const MethodDecoder &method) {
    const ArchiveEntry &e = *rq.entry;
    // For a second pass, streamed, when the declared size proves too small;
    // authenticated data has had its trailer checked by then and gets none.
    const bool mayPassAgain =
        method.whole && MayWrapSize(e, rq.dataSize) && !(rq.cipher && rq.cipher->Authenticates());
    std::unique_ptr<DataDecipher> cipherAtStart =
        mayPassAgain && rq.cipher ? rq.cipher->Clone() : nullptr;
    std::vector<uint8_t> packed(rq.dataSize);
    if (!rq.file->ReadAt(rq.dataOffset, packed.data(), packed.size()))
        return ReadFailed();
    if (rq.cipher) {
        rq.cipher->Decrypt(packed.data(), packed.size());
        // Nothing of unauthenticated data is decompressed or written.
        if (auto r = Authenticate(rq, packed.size()); r.status)
            return r;
    }

    std::unique_ptr<LineEndConverter> conv;
    if (rq.convertLineEnds)
        conv = std::make_unique<LineEndConverter>();

    uint8_t *content = packed.data();  // stored: the data is the content
    size_t contentSize = packed.size();
    std::unique_ptr<uint8_t[]> out;
    if (!method.whole) {
        if (packed.size() != e.uncompressedSize)
            return Bad("stored size does not match");
    } else {
        // Not zero-filled: the decoder writes every byte that is kept.
        contentSize = size_t(e.uncompressedSize);
        out.reset(new uint8_t[contentSize ? contentSize : 1]);
        content = out.get();
        bool outgrown = false;
        if (auto r = method.whole(packed.data(), packed.size(), content, contentSize, outgrown);
            r.status) {
            if (!outgrown || !mayPassAgain)
                return r;
            if (cipherAtStart)
                rq.cipher = std::move(cipherAtStart);
            out.reset();
            auto decoder = method.stream(e.contentMethod(), {});
            if (!decoder)
                return {KIVUNZIP_ERR_MEM_DISK, "out of memory"};
            return DecodeStreamed(rq, sink, std::move(decoder));
        }
    }
    if (auto r = CheckCrc(e, kiv::engine::Crc32(0, content, contentSize)); r.status)
        return r;
    if (int err = Emit(sink, conv.get(), content, contentSize))
        return WriteFailure(err);
    Count(rq, contentSize);
    if (int err = Finish(sink, conv.get()))
        return WriteFailure(err);
    return {};
}

// Decodes through a streaming decoder (null: stored data), with buffers no
// larger than the entry needs up to kStreamBufferSize each.
DecodeOutcome DecodeStreamed(DecodeRequest &rq, ContentSink *sink,
                             std::unique_ptr<kiv::engine::StreamDecoder> decoder) {
    const ArchiveEntry &e = *rq.entry;
    const bool stored = !decoder;
    const bool mayWrap = MayWrapSize(e, rq.dataSize);
    if (stored && rq.dataSize != e.uncompressedSize && !mayWrap)
        return Bad("stored size does not match");
    const uint64_t reserve =
        stored ? std::min(e.uncompressedSize, rq.dataSize)
               : kiv::engine::ReservableSize(e.contentMethod(), rq.dataSize, e.uncompressedSize);
    if (sink && reserve > kStreamBufferSize)
        sink->Reserve(reserve);
    const size_t inSize = size_t(std::clamp<uint64_t>(rq.dataSize, 1, kStreamBufferSize));
    const size_t outSize =
        stored ? 0 : size_t(std::clamp<uint64_t>(e.uncompressedSize, 64u << 10, kStreamBufferSize));
    // Not zero-filled: every byte used is read or decoded into first.
    const auto in = std::make_unique_for_overwrite<uint8_t[]>(inSize);
    const auto out = std::make_unique_for_overwrite<uint8_t[]>(outSize ? outSize : 1);
    std::unique_ptr<LineEndConverter> conv;
    if (rq.convertLineEnds)
        conv = std::make_unique<LineEndConverter>();

    kiv::engine::Crc32Accumulator crc;
    uint64_t readPos = 0;   // of the packed data
    uint64_t produced = 0;  // bytes of content so far
    size_t inStart = 0, inEnd = 0;
    bool ended = stored;
    while (true) {
        if (rq.abort && rq.abort->load(std::memory_order_relaxed))
            return {KIVUNZIP_ERR_CANCELLED, "job ended"};
        if (inStart == inEnd && readPos < rq.dataSize) {
            const size_t n = size_t(std::min<uint64_t>(inSize, rq.dataSize - readPos));
            if (!rq.file->ReadAt(rq.dataOffset + readPos, in.get(), n))
                return ReadFailed();
            if (rq.cipher)
                rq.cipher->Decrypt(in.get(), n);
            readPos += n;
            inStart = 0;
            inEnd = n;
        }
        if (stored) {
            if (inStart == inEnd)
                break;
            crc.Update(in.get() + inStart, inEnd - inStart);
            produced += inEnd - inStart;
            if (int err = Emit(sink, conv.get(), in.get() + inStart, inEnd - inStart))
                return WriteFailure(err);
            Count(rq, inEnd - inStart);
            inStart = inEnd;
            continue;
        }
        size_t consumed = 0, made = 0;
        const bool last = readPos >= rq.dataSize;
        const auto r = decoder->Decode(in.get() + inStart, inEnd - inStart, consumed, out.get(),
                                       outSize, made, last);
        if (r == kiv::engine::StreamDecoder::Result::Error) {
            if (auto a = Authenticate(rq, readPos); a.status)
                return a;  // altered data, rather than a faulty writer
            return Bad(decoder->error());
        }
        inStart += consumed;
        if (made > 0) {
            if (mayWrap ? produced + made > rq.dataSize * kMaxDeflateRatio + 1024
                        : made > e.uncompressedSize - produced)
                return Bad("more data than the declared size");
            crc.Update(out.get(), made);
            produced += made;
            if (int err = Emit(sink, conv.get(), out.get(), made))
                return WriteFailure(err);
            Count(rq, made);
        }
        if (r == kiv::engine::StreamDecoder::Result::End) {
            ended = true;
            break;
        }
        if (consumed == 0 && made == 0) {
            if (inStart == inEnd && last)
                return Bad("compressed data ends early");
            if (inStart != inEnd)
                return Bad("bad compressed data (the decoder stopped)");
        }
    }
    if (!ended)
        return Bad("compressed data ends early");
    // The code goes first: a damaged AE-2 entry has no other check, and a
    // damaged AE-1 entry is better named as such than as a CRC error.
    if (auto r = Authenticate(rq, readPos); r.status)
        return r;
    if (!SizeMatches(e, produced, mayWrap))
        return Bad(produced < e.uncompressedSize ? "less data than the declared size"
                                                 : "more data than the declared size");
    if (auto r = CheckCrc(e, crc.value()); r.status)
        return r;
    if (int err = Finish(sink, conv.get()))
        return WriteFailure(err);
    return {};
}

}  // namespace

bool IsStreamed(const ArchiveEntry &entry) {
    return entry.uncompressedSize > kWholeEntryLimit || entry.compressedSize > kWholeEntryLimit;
}

bool LocateEntryData(const ArchiveFile &file, const ArchiveEntry &entry, uint64_t &dataOffset,
                     std::string &error, std::string *disagreement) {
    kiv::engine::CoreStatus s;
    if (disagreement) {
        kiv::engine::CentralFacts facts;
        facts.nameHash = entry.rawNameHash;
        facts.flags = entry.flags;
        facts.method = entry.method;
        facts.compressedSize = entry.compressedSize;
        facts.uncompressedSize = entry.uncompressedSize;
        s = kiv::engine::LocateEntryData(file, entry.localHeaderOffset, entry.compressedSize,
                                         entry.dataLimit, facts, dataOffset, *disagreement);
    } else {
        s = kiv::engine::LocateEntryData(file, entry.localHeaderOffset, entry.compressedSize,
                                         entry.dataLimit, dataOffset);
    }
    if (!s.ok())
        error = std::move(s.text);
    return s.ok();
}

bool IsSupportedMethod(uint16_t method) {
    return DecoderFor(method) != nullptr;
}

const char *DecodeVerb(uint16_t method) {
    const MethodDecoder *d = DecoderFor(method);
    return d ? d->verb : "inflating";
}

size_t DecodeMemoryCost(const ArchiveEntry &entry, const kiv::engine::DataHead &head) {
    const MethodDecoder *d = DecoderFor(entry.contentMethod());
    return d ? d->memory(entry, head) : 0;
}

size_t DecoderStateCost(const ArchiveEntry &entry, const kiv::engine::DataHead &head) {
    const MethodDecoder *d = DecoderFor(entry.contentMethod());
    return d ? d->state(entry, head) : 0;
}

size_t DecoderSpaceCost(const ArchiveEntry &entry, const kiv::engine::DataHead &head) {
    const MethodDecoder *d = DecoderFor(entry.contentMethod());
    if (d != &kSharedDecoder)
        return d ? d->state(entry, head) : 0;
    return kiv::engine::DecoderMemory(entry.contentMethod(), head, entry.uncompressedSize);
}

bool DecoderStateInData(const ArchiveEntry &entry) {
    return DecoderFor(entry.contentMethod()) == &kSharedDecoder;
}

kiv::engine::DataHead ReadDataHead(const ArchiveFile &file, uint64_t dataOffset, uint64_t dataSize,
                                   const DataDecipher *cipher) {
    kiv::engine::DataHead head;
    head.size = size_t(std::min<uint64_t>(dataSize, sizeof(head.bytes)));
    if (!file.ReadAt(dataOffset, head.bytes, head.size)) {
        head.size = 0;
        return head;
    }
    if (cipher)
        cipher->Clone()->Decrypt(head.bytes, head.size);
    head.known = true;
    return head;
}

DecodeOutcome DecodeEntry(DecodeRequest &rq, ContentSink *sink) {
    const ArchiveEntry &e = *rq.entry;
    const uint16_t method = e.contentMethod();
    const MethodDecoder *d = DecoderFor(method);
    if (!d)
        return {KIVUNZIP_ERR_UNSUPPORTED, "unsupported compression method"};
    if (d->maxRatio && e.uncompressedSize > rq.dataSize * d->maxRatio + 1024)
        return Bad("declared size impossible for the compressed data");
    const bool stored = !d->stream;
    // Some writers mark an empty file as compressed with no data at all.
    if (!stored && rq.dataSize == 0 && e.uncompressedSize == 0) {
        if (auto r = Authenticate(rq, 0); r.status)
            return r;
        return CheckCrc(e, 0);
    }
    try {
        const bool indexed = !e.chunkIndex.empty() && e.method == zf::kMethodDeflated && rq.pool &&
                             !rq.cipher && !rq.convertLineEnds && (!sink || sink->Positional());
        if (indexed) {
            IndexedRequest ir{rq.file, &e, rq.dataOffset, &e.chunkIndex, rq.pool, rq.abort};
            const IndexedOutcome o = InflateIndexed(ir, sink);
            if (o.kind == IndexedOutcome::Kind::Done) {
                Count(rq, e.uncompressedSize);
                return {};
            }
            if (o.kind == IndexedOutcome::Kind::Cancelled)
                return {KIVUNZIP_ERR_CANCELLED, "job ended"};
            if (o.kind == IndexedOutcome::Kind::WriteFailed)
                return WriteFailure(o.writeError);
            if (sink)
                if (int err = sink->Restart())
                    return WriteFailure(err);
        }
        if (!IsStreamed(e) && (stored || d->whole))
            return DecodeWhole(rq, sink, *d);
        std::unique_ptr<kiv::engine::StreamDecoder> decoder;
        if (!stored) {
            kiv::engine::DecoderParams params;
            params.uncompressedSize = e.uncompressedSize;
            params.flags = e.flags;
            decoder = d->stream(method, params);
            if (!decoder)
                return {KIVUNZIP_ERR_MEM_DISK, "out of memory"};
        }
        return DecodeStreamed(rq, sink, std::move(decoder));
    } catch (const std::bad_alloc &) {
        return {KIVUNZIP_ERR_MEM_DISK, "out of memory"};
    }
}

}  // namespace kiv::unzip
