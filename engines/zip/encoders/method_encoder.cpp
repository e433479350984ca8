#include "engines/zip/encoders/method_encoder.h"

#include "engines/common/zip_format.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;

namespace {
constexpr uint16_t kVersionBzip2 = 46;
constexpr uint16_t kVersionLzma = 63;  // also xz and Zstandard
}  // namespace

bool HasMethodEncoder(uint16_t method) {
    return method == zf::kMethodBzip2 || method == zf::kMethodLzma || method == zf::kMethodXz ||
           method == zf::kMethodZstd;
}

std::unique_ptr<MethodEncoder> MakeMethodEncoder(uint16_t method, const EncoderParams &params) {
    switch (method) {
        case zf::kMethodBzip2:
            return MakeBzip2Encoder(params);
        case zf::kMethodLzma:
            return MakeLzmaEncoder(params);
        case zf::kMethodXz:
            return MakeXzEncoder(params);
        case zf::kMethodZstd:
            return MakeZstdEncoder(params);
        default:
            return nullptr;
    }
}

size_t EncoderMemory(uint16_t method, const EncoderParams &params) {
    switch (method) {
        case zf::kMethodBzip2:
            return Bzip2EncoderMemory(params);
        case zf::kMethodLzma:
            return LzmaEncoderMemory(params, false);
        case zf::kMethodXz:
            return LzmaEncoderMemory(params, true);
        case zf::kMethodZstd:
            return ZstdEncoderMemory(params);
        default:
            return 0;
    }
}

uint16_t VersionNeededFor(uint16_t method) {
    switch (method) {
        case zf::kMethodBzip2:
            return kVersionBzip2;
        case zf::kMethodLzma:
        case zf::kMethodXz:
        case zf::kMethodZstd:
            return kVersionLzma;
        default:
            return zf::kVersionDefault;
    }
}

uint16_t FlagsFor(uint16_t method) {
    return method == zf::kMethodLzma ? zf::kFlagLzmaEndMarker : 0;
}

}  // namespace kiv::zipengine
