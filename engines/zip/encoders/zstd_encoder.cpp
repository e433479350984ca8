// Zstandard (method 93) through libzstd, as the writers of that method
// write it: one zstd frame, with the content size in its header where the
// size is known ahead, without zstd's own checksum (the entry's CRC-32
// checks the content). A streamed entry with several threads gets libzstd's
// workers.
#include <zstd.h>

#include <algorithm>
#include <new>

#include "engines/zip/encoders/method_encoder.h"

namespace kiv::zipengine {
namespace {

int ZstdLevel(int level) {
    static constexpr int kLevels[] = {1, 2, 3, 3, 3, 3, 9, 15, 19};
    return kLevels[std::clamp(level, 1, 9) - 1];
}

class ZstdEncoder final : public MethodEncoder {
  public:
    explicit ZstdEncoder(const EncoderParams &params) : c_(ZSTD_createCCtx()) {
        if (!c_)
            throw std::bad_alloc();
        ZSTD_CCtx_setParameter(c_, ZSTD_c_compressionLevel, ZstdLevel(params.level));
        ZSTD_CCtx_setParameter(c_, ZSTD_c_contentSizeFlag, 1);
        ZSTD_CCtx_setParameter(c_, ZSTD_c_checksumFlag, 0);
        if (params.threads > 1)
            ZSTD_CCtx_setParameter(c_, ZSTD_c_nbWorkers, int(std::min(params.threads, 16u)));
        if (params.contentSize != kUnknownContentSize)
            ZSTD_CCtx_setPledgedSrcSize(c_, params.contentSize);
    }
    ~ZstdEncoder() override { ZSTD_freeCCtx(c_); }
    ZstdEncoder(const ZstdEncoder &) = delete;
    ZstdEncoder &operator=(const ZstdEncoder &) = delete;

    bool Encode(const uint8_t *in, size_t size, bool last, std::string &out) override {
        ZSTD_inBuffer input{in, size, 0};
        for (;;) {
            const size_t at = out.size();
            const size_t room = std::max(ZSTD_CStreamOutSize(), size / 2);
            out.resize(at + room);
            ZSTD_outBuffer output{out.data() + at, room, 0};
            const size_t left =
                ZSTD_compressStream2(c_, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
            out.resize(at + output.pos);
            if (ZSTD_isError(left))
                return Fail(std::string("Zstandard encoder failed: ") + ZSTD_getErrorName(left));
            if (last ? left == 0 : input.pos == input.size)
                return true;
        }
    }

  private:
    ZSTD_CCtx *c_;
};

}  // namespace

std::unique_ptr<MethodEncoder> MakeZstdEncoder(const EncoderParams &params) {
    return std::make_unique<ZstdEncoder>(params);
}

size_t ZstdEncoderMemory(const EncoderParams &params) {
    // Its window and tables grow with the level, and never beyond what the
    // content needs.
    const int level = ZstdLevel(params.level);
    const uint64_t window = level <= 3 ? 4u << 20 : level <= 9 ? 16u << 20 : 64u << 20;
    const uint64_t bound = params.contentSize == kUnknownContentSize
                               ? window
                               : std::min<uint64_t>(window, params.contentSize);
    return size_t(3 * bound + (1u << 20));
}

}  // namespace kiv::zipengine
