// The table of methods that have a streaming decoder.
#include "engines/common/decoders/stream_decoder.h"

#include <algorithm>

#include "engines/common/zip_format.h"

namespace kiv::engine {
namespace zf = kiv::zipfmt;

namespace {

// Typical dictionaries and windows of the writers' strongest settings; a
// decoder never takes more than its content needs.
constexpr uint64_t kTypicalLzmaDictionary = 64u << 20;
constexpr uint64_t kTypicalZstdWindow = 8u << 20;

size_t UpTo(uint64_t size, uint64_t cap) {
    return size_t(std::min(size, cap));
}

}  // namespace

bool HasStreamDecoder(uint16_t method) {
    switch (method) {
        case zf::kMethodDeflate64:
        case zf::kMethodBzip2:
        case zf::kMethodLzma:
        case zf::kMethodXz:
        case zf::kMethodZstd:
        case zf::kMethodZstdOld:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<StreamDecoder> MakeStreamDecoder(uint16_t method, const DecoderParams &params) {
    switch (method) {
        case zf::kMethodDeflate64:
            return MakeDeflate64Decoder();
        case zf::kMethodBzip2:
            return MakeBzip2Decoder();
        case zf::kMethodLzma:
            return MakeLzmaDecoder(params.uncompressedSize);
        case zf::kMethodXz:
            return MakeXzDecoder();
        case zf::kMethodZstd:
        case zf::kMethodZstdOld:
            return MakeZstdDecoder();
        default:
            return nullptr;
    }
}

size_t DecoderMemoryEstimate(uint16_t method, uint64_t uncompressedSize) {
    switch (method) {
        case zf::kMethodDeflate64:
            return 384u << 10;  // window ring, input buffer, tables
        case zf::kMethodBzip2:
            return 4u << 20;  // 900 kB blocks at four bytes a symbol
        case zf::kMethodLzma:
        case zf::kMethodXz:
            return UpTo(uncompressedSize, kTypicalLzmaDictionary) + (64u << 10);
        case zf::kMethodZstd:
        case zf::kMethodZstdOld:
            return UpTo(uncompressedSize, kTypicalZstdWindow) + (256u << 10);
        default:
            return 0;
    }
}

}  // namespace kiv::engine
