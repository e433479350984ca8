// LZMA (method 14) and xz (method 95) through liblzma.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engines/common/decoders/stream_decoder.h"

namespace kiv::engine {
namespace {

// liblzma counts in size_t, but keep each step moderate so progress and
// cancellation are seen between steps.
constexpr size_t kMaxStep = size_t(1) << 30;

// A liblzma stream with the bookkeeping both methods share.
class LzmaStream : public StreamDecoder {
  public:
    ~LzmaStream() override { lzma_end(&s_); }

  protected:
    Result Step(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                size_t &produced, lzma_action action) {
        s_.next_in = in;
        s_.avail_in = std::min(inSize, kMaxStep);
        s_.next_out = out;
        s_.avail_out = std::min(outSize, kMaxStep);
        const size_t inStart = s_.avail_in, outStart = s_.avail_out;
        const lzma_ret rc = lzma_code(&s_, action);
        consumed = inStart - s_.avail_in;
        produced = outStart - s_.avail_out;
        switch (rc) {
            case LZMA_OK:
            case LZMA_BUF_ERROR:  // no progress possible: the caller sees it
                return Result::Ok;
            case LZMA_STREAM_END:
                return Result::End;
            case LZMA_MEM_ERROR:
                throw std::bad_alloc();
            case LZMA_MEMLIMIT_ERROR:
                return Fail("xz dictionary larger than allowed");
            case LZMA_FORMAT_ERROR:
                return Fail("not xz data");
            case LZMA_OPTIONS_ERROR:
                return Fail("unsupported xz or LZMA options");
            default:
                return Fail("bad LZMA data");
        }
    }

    lzma_stream s_ = LZMA_STREAM_INIT;
};

class XzDecoder final : public LzmaStream {
  public:
    explicit XzDecoder(uint64_t uncompressedSize) {
        const uint64_t limit = uncompressedSize <= kSmallEntryDecoderMemory
                                   ? kSmallEntryDecoderMemory
                                   : kDecoderMemoryLimit;
        // Concatenated streams and stream padding are part of the format.
        const lzma_ret rc = lzma_stream_decoder(&s_, limit, LZMA_CONCATENATED);
        if (rc != LZMA_OK)
            throw std::bad_alloc();
    }
    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool last) override {
        // With LZMA_CONCATENATED the end is known only once the input is.
        const bool whole = last && inSize <= kMaxStep;
        return Step(in, inSize, consumed, out, outSize, produced, whole ? LZMA_FINISH : LZMA_RUN);
    }
};

// ZIP's LZMA header: version (2 bytes), property size (2 bytes, 5), and
// the 5 property bytes (lc/lp/pb and the dictionary size).
constexpr size_t kZipLzmaHeader = 4;
constexpr size_t kLzmaPropsSize = 5;

class LzmaDecoder final : public LzmaStream {
  public:
    explicit LzmaDecoder(uint64_t uncompressedSize) : size_(uncompressedSize) {}

    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool last) override {
        consumed = produced = 0;
        if (headerHave_ < sizeof(header_)) {
            const size_t n = std::min(inSize, sizeof(header_) - headerHave_);
            memcpy(header_ + headerHave_, in, n);
            headerHave_ += n;
            consumed = n;
            if (headerHave_ < sizeof(header_))
                return Result::Ok;
            if (Result r = Start(); r != Result::Ok)
                return r;
        }
        size_t used = 0;
        Result r = Step(in + consumed, inSize - consumed, used, out, outSize, produced,
                        last ? LZMA_FINISH : LZMA_RUN);
        consumed += used;
        made_ += produced;
        // What follows the declared size is no content: an end marker, or
        // bytes liblzma (5.4) takes for a broken one when the marker arrives
        // in small pieces. The content is complete; its CRC decides.
        if (r == Result::Error && made_ == size_)
            r = Result::End;
        return r;
    }

  private:
    Result Start() {
        const uint16_t propsSize = uint16_t(header_[2] | header_[3] << 8);
        if (propsSize != kLzmaPropsSize)
            return Fail("unsupported LZMA header");
        lzma_options_lzma *opts = nullptr;
        lzma_filter probe{LZMA_FILTER_LZMA1, nullptr};
        if (lzma_properties_decode(&probe, nullptr, header_ + kZipLzmaHeader, kLzmaPropsSize) !=
            LZMA_OK)
            return Fail("unsupported LZMA properties");
        opts = static_cast<lzma_options_lzma *>(probe.options);
        // A dictionary larger than the content is never used; capping it
        // keeps a hostile header from claiming 4 GiB for a small entry.
        opts->dict_size = uint32_t(
            std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(opts->dict_size, size_)));
        // The declared size ends the data; an end marker right there (flag
        // bit 1, or put by writers that do not set it) is accepted too.
        opts->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        opts->ext_size_low = uint32_t(size_);
        opts->ext_size_high = uint32_t(size_ >> 32);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, opts}, {LZMA_VLI_UNKNOWN, nullptr}};
        Result result = Result::Ok;
        if (lzma_raw_decoder_memusage(filters) > kDecoderMemoryLimit) {
            result = Fail("LZMA dictionary larger than allowed");
        } else {
            const lzma_ret rc = lzma_raw_decoder(&s_, filters);
            if (rc == LZMA_MEM_ERROR) {
                free(opts);
                throw std::bad_alloc();
            }
            if (rc != LZMA_OK)
                result = Fail("unsupported LZMA properties");
        }
        free(opts);
        return result;
    }

    uint64_t size_;
    uint64_t made_ = 0;  // content bytes produced
    uint8_t header_[kZipLzmaHeader + kLzmaPropsSize] = {};
    size_t headerHave_ = 0;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeLzmaDecoder(uint64_t uncompressedSize) {
    return std::make_unique<LzmaDecoder>(uncompressedSize);
}

std::unique_ptr<StreamDecoder> MakeXzDecoder(uint64_t uncompressedSize) {
    return std::make_unique<XzDecoder>(uncompressedSize);
}

}  // namespace kiv::engine
