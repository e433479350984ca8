#include "engines/common/decoders/stream_decoder.h"

#include <algorithm>

#include "engines/common/zip_format.h"

namespace kiv::engine {
namespace zf = kiv::zipfmt;

namespace {

// One entry per method with a streaming decoder: how to make one, and the
// memory it takes besides the caller's buffers.
struct StreamMethod {
    uint16_t method;
    std::unique_ptr<StreamDecoder> (*make)(const DecoderParams &params);
    size_t (*memory)(const DataHead &head, uint64_t uncompressedSize);
    // How far the method's data expands at most in practice (long runs of
    // one byte); a declared size beyond it is not reserved on disk ahead.
    uint64_t reserveRatio;
    // Bytes of the decoder's state that one byte of content touches at most:
    // a window's or dictionary's byte (Zstandard, LZMA, xz), a bzip2 block's
    // four, the few tens a PPMd symbol adds to the model at the highest
    // orders; 0: the state is touched whole (Deflate64's small ring).
    uint64_t touchedPerByte;
};

// What a decoder touches whatever the content: its tables and buffers.
constexpr uint64_t kTouchedWhatever = 512u << 10;

const StreamMethod kStreamMethods[] = {
    {zf::kMethodDeflate64, [](const DecoderParams &) { return MakeDeflate64Decoder(); },
     [](const DataHead &, uint64_t) { return kDeflate64DecoderMemory; }, 4096, 0},
    {zf::kMethodBzip2, [](const DecoderParams &) { return MakeBzip2Decoder(); },
     [](const DataHead &head, uint64_t) { return Bzip2DecoderMemory(head); }, 1u << 16, 4},
    {zf::kMethodLzma, [](const DecoderParams &p) { return MakeLzmaDecoder(p.uncompressedSize); },
     LzmaDecoderMemory, 1u << 14, 1},
    {zf::kMethodXz, [](const DecoderParams &p) { return MakeXzDecoder(p.uncompressedSize); },
     XzDecoderMemory, 1u << 14, 1},
    {zf::kMethodZstd, [](const DecoderParams &p) { return MakeZstdDecoder(p.uncompressedSize); },
     [](const DataHead &head, uint64_t) { return ZstdDecoderMemory(head); }, 1u << 15, 1},
    {zf::kMethodZstdOld, [](const DecoderParams &p) { return MakeZstdDecoder(p.uncompressedSize); },
     [](const DataHead &head, uint64_t) { return ZstdDecoderMemory(head); }, 1u << 15, 1},
    // A run of one byte costs a binary context at best 1/350 of a bit a byte.
    {zf::kMethodPpmd, [](const DecoderParams &p) { return MakePpmdDecoder(p.uncompressedSize); },
     [](const DataHead &head, uint64_t) { return PpmdDecoderMemory(head); }, 1u << 12, 32},
};

const StreamMethod *Find(uint16_t method) {
    for (const StreamMethod &m : kStreamMethods)
        if (m.method == method)
            return &m;
    return nullptr;
}

}  // namespace

bool HasStreamDecoder(uint16_t method) {
    return Find(method) != nullptr;
}

std::unique_ptr<StreamDecoder> MakeStreamDecoder(uint16_t method, const DecoderParams &params) {
    const StreamMethod *m = Find(method);
    return m ? m->make(params) : nullptr;
}

size_t DecoderMemory(uint16_t method, const DataHead &head, uint64_t uncompressedSize) {
    const StreamMethod *m = Find(method);
    return m ? m->memory(head, uncompressedSize) : 0;
}

size_t DecoderResidentMemory(uint16_t method, const DataHead &head, uint64_t uncompressedSize) {
    const StreamMethod *m = Find(method);
    if (!m)
        return 0;
    const size_t whole = m->memory(head, uncompressedSize);
    if (m->touchedPerByte == 0 || whole <= kTouchedWhatever ||
        uncompressedSize >= (whole - kTouchedWhatever) / m->touchedPerByte)
        return whole;
    return size_t(kTouchedWhatever + uncompressedSize * m->touchedPerByte);
}

uint64_t ReservableSize(uint16_t method, uint64_t compressedSize, uint64_t declaredSize) {
    const StreamMethod *m = Find(method);
    if (!m)
        return std::min(declaredSize, compressedSize);
    const uint64_t bound = compressedSize > UINT64_MAX / m->reserveRatio
                               ? UINT64_MAX
                               : compressedSize * m->reserveRatio + (64u << 10);
    return std::min(declaredSize, bound);
}

}  // namespace kiv::engine
