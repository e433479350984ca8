// bzip2 (method 12) through libbz2.
#include <bzlib.h>

#include <climits>
#include <new>

#include "engines/common/decoders/stream_decoder.h"

namespace kiv::engine {
namespace {

// libbz2 counts in unsigned int; feed it at most this much per call.
constexpr size_t kMaxStep = size_t(1) << 30;
// The stream's header, "BZh1" to "BZh9": blocks of 100 000 times the digit.
constexpr size_t kHeaderSize = 4;
constexpr size_t kBlockUnit = 100000;
constexpr unsigned kMaxLevel = 9;
// libbz2's state besides the block (its tables, the stream's bookkeeping),
// what a refused header costs.
constexpr size_t kFixedMemory = 64u << 10;
// In its normal mode the decoder keeps 4 bytes a byte of the block.
constexpr size_t kBytesPerBlockByte = 4;

class Bzip2Decoder final : public StreamDecoder {
  public:
    Bzip2Decoder() {
        // Not the small mode: it halves memory (to ~2.3 MiB) at twice the time.
        if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK)
            throw std::bad_alloc();
    }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&s_); }

    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool) override {
        consumed = produced = 0;
        if (ended_)
            return Result::End;
        s_.next_in = reinterpret_cast<char *>(const_cast<uint8_t *>(in));
        s_.avail_in = unsigned(inSize < kMaxStep ? inSize : kMaxStep);
        s_.next_out = reinterpret_cast<char *>(out);
        s_.avail_out = unsigned(outSize < kMaxStep ? outSize : kMaxStep);
        const unsigned inStart = s_.avail_in, outStart = s_.avail_out;
        const int rc = BZ2_bzDecompress(&s_);
        consumed = inStart - s_.avail_in;
        produced = outStart - s_.avail_out;
        switch (rc) {
            case BZ_STREAM_END:
                ended_ = true;
                return Result::End;
            case BZ_OK:
                return Result::Ok;
            case BZ_MEM_ERROR:
                throw std::bad_alloc();
            case BZ_DATA_ERROR_MAGIC:
                return Fail("not bzip2 data");
            default:
                return Fail("bad bzip2 data");
        }
    }

  private:
    bz_stream s_{};
    bool ended_ = false;
};

}  // namespace

// The block that libbz2 allocates once it has read the stream's header.
size_t Bzip2DecoderMemory(const DataHead &head) {
    unsigned level = kMaxLevel;
    if (head.known) {
        if (head.size < kHeaderSize || head.bytes[0] != 'B' || head.bytes[1] != 'Z' ||
            head.bytes[2] != 'h' || head.bytes[3] < '1' || head.bytes[3] > '9')
            return kFixedMemory;  // refused as not bzip2 data
        level = unsigned(head.bytes[3] - '0');
    }
    return level * kBlockUnit * kBytesPerBlockByte + kFixedMemory;
}

std::unique_ptr<StreamDecoder> MakeBzip2Decoder() {
    return std::make_unique<Bzip2Decoder>();
}

}  // namespace kiv::engine
