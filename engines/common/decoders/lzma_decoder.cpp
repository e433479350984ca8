// LZMA (method 14) and xz (method 95) through liblzma.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engines/common/decoders/stream_decoder.h"
#include "engines/common/zip_format.h"

namespace kiv::engine {
namespace {

// liblzma counts in size_t, but keep each step moderate so progress and
// cancellation are seen between steps.
constexpr size_t kMaxStep = size_t(1) << 30;

// Besides the dictionary: liblzma's decoder state and the stream's own
// bookkeeping (block and index checks); what a refused header costs.
constexpr size_t kFixedMemory = 64u << 10;

size_t UpTo(uint64_t size, uint64_t cap) {
    return size_t(std::min(size, cap));
}

// The most an xz decoder may take for an entry of that size.
uint64_t XzMemoryLimit(uint64_t uncompressedSize) {
    return uncompressedSize <= kSmallEntryDecoderMemory ? kSmallEntryDecoderMemory
                                                        : kDecoderMemoryLimit;
}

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
        // Concatenated streams and stream padding are part of the format.
        const lzma_ret rc =
            lzma_stream_decoder(&s_, XzMemoryLimit(uncompressedSize), LZMA_CONCATENATED);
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
constexpr size_t kZipLzmaHeader = kiv::zipfmt::kLzmaHeaderSize;
using kiv::zipfmt::kLzmaPropsSize;

// The decoder's filter for ZIP's LZMA header (kZipLzmaHeader +
// kLzmaPropsSize bytes) and content of `size` bytes, with the memory it
// takes; `refusal` says why a header is refused.
struct LzmaOptions {
    LzmaOptions(const uint8_t *header, uint64_t size) {
        const uint16_t propsSize = uint16_t(header[2] | header[3] << 8);
        if (propsSize != kLzmaPropsSize) {
            refusal = "unsupported LZMA header";
            return;
        }
        lzma_filter probe{LZMA_FILTER_LZMA1, nullptr};
        if (lzma_properties_decode(&probe, nullptr, header + kZipLzmaHeader, kLzmaPropsSize) !=
            LZMA_OK) {
            refusal = "unsupported LZMA properties";
            return;
        }
        opts = static_cast<lzma_options_lzma *>(probe.options);
        // A dictionary larger than the content is never used; capping it
        // keeps a hostile header from claiming 4 GiB for a small entry.
        opts->dict_size = uint32_t(
            std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(opts->dict_size, size)));
        // The declared size ends the data; an end marker right there (flag
        // bit 1, or put by writers that do not set it) is accepted too.
        opts->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        opts->ext_size_low = uint32_t(size);
        opts->ext_size_high = uint32_t(size >> 32);
        filters[0] = {LZMA_FILTER_LZMA1EXT, opts};
        memory = lzma_raw_decoder_memusage(filters);
        if (memory > kDecoderMemoryLimit)  // UINT64_MAX: options refused
            refusal = "LZMA dictionary larger than allowed";
    }
    ~LzmaOptions() { free(opts); }
    LzmaOptions(const LzmaOptions &) = delete;
    LzmaOptions &operator=(const LzmaOptions &) = delete;

    lzma_options_lzma *opts = nullptr;
    lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint64_t memory = 0;
    const char *refusal = nullptr;
};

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
        const LzmaOptions options(header_, size_);
        if (options.refusal)
            return Fail(options.refusal);
        const lzma_ret rc = lzma_raw_decoder(&s_, options.filters);
        if (rc == LZMA_MEM_ERROR)
            throw std::bad_alloc();
        if (rc != LZMA_OK)
            return Fail("unsupported LZMA properties");
        return Result::Ok;
    }

    uint64_t size_;
    uint64_t made_ = 0;  // content bytes produced
    uint8_t header_[kZipLzmaHeader + kLzmaPropsSize] = {};
    size_t headerHave_ = 0;
};

}  // namespace

// The dictionary of the properties header, bounded by the content as the
// decoder bounds it.
size_t LzmaDecoderMemory(const DataHead &head, uint64_t uncompressedSize) {
    if (!head.known)
        return UpTo(uncompressedSize, kDecoderMemoryLimit) + kFixedMemory;
    if (head.size < kZipLzmaHeader + kLzmaPropsSize)
        return kFixedMemory;
    const LzmaOptions options(head.bytes, uncompressedSize);
    return options.refusal ? kFixedMemory : size_t(options.memory) + kFixedMemory;
}

// The filters of the first block (its header follows the 12-byte stream
// header), as liblzma counts their memory. The dictionary is the writer's:
// liblzma allocates it whole, whatever the content's size.
size_t XzDecoderMemory(const DataHead &head, uint64_t uncompressedSize) {
    const uint64_t limit = XzMemoryLimit(uncompressedSize);
    if (!head.known)
        return size_t(limit) + kFixedMemory;
    lzma_stream_flags flags;
    if (head.size <= LZMA_STREAM_HEADER_SIZE ||
        lzma_stream_header_decode(&flags, head.bytes) != LZMA_OK)
        return kFixedMemory;
    const uint8_t *blockHeader = head.bytes + LZMA_STREAM_HEADER_SIZE;
    if (blockHeader[0] == 0)  // an empty stream's index: what follows is not known
        return size_t(limit) + kFixedMemory;
    lzma_filter filters[LZMA_FILTERS_MAX + 1];
    lzma_block block{};
    block.version = 1;
    block.check = flags.check;
    block.header_size = lzma_block_header_size_decode(blockHeader[0]);
    block.filters = filters;
    if (block.header_size > head.size - LZMA_STREAM_HEADER_SIZE ||
        lzma_block_header_decode(&block, nullptr, blockHeader) != LZMA_OK)
        return kFixedMemory;
    const uint64_t memory = lzma_raw_decoder_memusage(filters);
    for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) free(filters[i].options);
    return memory > limit ? kFixedMemory : size_t(memory) + kFixedMemory;
}

std::unique_ptr<StreamDecoder> MakeLzmaDecoder(uint64_t uncompressedSize) {
    return std::make_unique<LzmaDecoder>(uncompressedSize);
}

std::unique_ptr<StreamDecoder> MakeXzDecoder(uint64_t uncompressedSize) {
    return std::make_unique<XzDecoder>(uncompressedSize);
}

}  // namespace kiv::engine
