// Zstandard (method 93, and 20 of older writers) through libzstd.
// The frame header and the decoder's sizes are in libzstd's experimental
// part (exported by the shared library; stable in its use here).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>

#include "engines/common/decoders/stream_decoder.h"

namespace kiv::engine {
namespace {

// Frames that need a larger window than this are refused: 128 MiB, the
// library's own default, whatever size the entry declares (a declared size
// is the writer's word; a window is memory every worker then holds).
// KIVZIP_ZSTD_WINDOW_LOG (27 to 30) raises it for archives written in long
// mode with larger windows.
constexpr int kDefaultWindowLog = 27;
constexpr int kMaxWindowLog = 30;
static_assert((uint64_t(1) << kMaxWindowLog) <= kDecoderMemoryLimit);

int WindowLogLimit() {
    const char *text = std::getenv("KIVZIP_ZSTD_WINDOW_LOG");
    if (!text || !*text)
        return kDefaultWindowLog;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < kDefaultWindowLog)
        return kDefaultWindowLog;
    return value > kMaxWindowLog ? kMaxWindowLog : int(value);
}

class ZstdDecoder final : public StreamDecoder {
  public:
    explicit ZstdDecoder(uint64_t uncompressedSize) : d_(ZSTD_createDStream()) {
        if (!d_)
            throw std::bad_alloc();
        (void)uncompressedSize;
        ZSTD_DCtx_setParameter(d_, ZSTD_d_windowLogMax, WindowLogLimit());
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(d_); }

    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool last) override {
        ZSTD_inBuffer ib{in, inSize, 0};
        ZSTD_outBuffer ob{out, outSize, 0};
        Result result = Result::Ok;
        // Several frames may follow each other (writers that compress
        // pieces in parallel make one per piece); the data ends with the
        // last whole frame.
        while (true) {
            const size_t rc = ZSTD_decompressStream(d_, &ob, &ib);
            if (ZSTD_isError(rc)) {
                const ZSTD_ErrorCode code = ZSTD_getErrorCode(rc);
                if (code == ZSTD_error_memory_allocation)
                    throw std::bad_alloc();
                if (code == ZSTD_error_frameParameter_windowTooLarge)
                    result = Fail("Zstandard window larger than the limit of " +
                                  std::to_string((1u << WindowLogLimit()) >> 20) +
                                  " MiB (KIVZIP_ZSTD_WINDOW_LOG)");
                else
                    result =
                        Fail(std::string("bad Zstandard data (") + ZSTD_getErrorName(rc) + ")");
                break;
            }
            if (rc == 0 && ib.pos == ib.size) {
                if (last)
                    result = Result::End;
                break;
            }
            if (ob.pos == ob.size || ib.pos == ib.size)
                break;
            // rc == 0 with input left: the next frame starts here.
        }
        consumed = ib.pos;
        produced = ob.pos;
        return result;
    }

  private:
    ZSTD_DStream *d_;
};

// The largest block a frame holds, and so the decoder's input buffer.
constexpr size_t kMaxBlock = size_t(1) << 17;
// A skippable frame: 4 bytes of magic, 4 of length, then that many bytes.
constexpr size_t kSkippableHeader = 8;

}  // namespace

// What ZSTD_decompressStream allocates for the first frame: its context,
// an input buffer of one block and a window, which libzstd bounds by the
// frame's content size when the header declares it (a small entry written
// with a large window then costs what it holds). Frames of windows above the
// limit are refused before any of it is allocated.
size_t ZstdDecoderMemory(const DataHead &head) {
    const uint64_t limit = uint64_t(1) << WindowLogLimit();
    if (!head.known)
        return ZSTD_estimateDStreamSize(size_t(limit));
    size_t at = 0;
    // Skippable frames ahead of the first one are passed over when they end
    // within the head; otherwise the frame's window is not known.
    while (true) {
        ZSTD_frameHeader h;
        const size_t rc = ZSTD_getFrameHeader(&h, head.bytes + at, head.size - at);
        if (ZSTD_isError(rc) || rc > 0)
            return ZSTD_estimateDCtxSize();  // refused or ends early: no window
        if (h.frameType == ZSTD_skippableFrame) {
            const uint8_t *b = head.bytes + at + 4;
            const uint64_t length = b[0] | b[1] << 8 | b[2] << 16 | uint64_t(b[3]) << 24;
            if (length > head.size - at - kSkippableHeader)
                return ZSTD_estimateDStreamSize(size_t(limit));
            at += kSkippableHeader + length;
            continue;
        }
        if (h.windowSize > limit)
            return ZSTD_estimateDCtxSize();
        const size_t block = size_t(std::clamp<uint64_t>(h.windowSize, 1, kMaxBlock));
        return ZSTD_estimateDCtxSize() + block +
               ZSTD_decodingBufferSize_min(h.windowSize, h.frameContentSize);
    }
}

std::unique_ptr<StreamDecoder> MakeZstdDecoder(uint64_t uncompressedSize) {
    return std::make_unique<ZstdDecoder>(uncompressedSize);
}

}  // namespace kiv::engine
