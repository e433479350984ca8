// bzip2 (method 12) through libbz2: the data is one bzip2 stream.
#include <bzlib.h>

#include <algorithm>
#include <new>

#include "engines/zip/encoders/method_encoder.h"

namespace kiv::zipengine {
namespace {

// libbz2 counts in unsigned int.
constexpr size_t kStep = 1u << 30;

class Bzip2Encoder final : public MethodEncoder {
  public:
    explicit Bzip2Encoder(int level) {
        s_.bzalloc = nullptr;
        s_.bzfree = nullptr;
        s_.opaque = nullptr;
        const int rc = BZ2_bzCompressInit(&s_, std::clamp(level, 1, 9), 0, 0);
        if (rc == BZ_MEM_ERROR)
            throw std::bad_alloc();
        started_ = rc == BZ_OK;
    }
    ~Bzip2Encoder() override {
        if (started_)
            BZ2_bzCompressEnd(&s_);
    }
    Bzip2Encoder(const Bzip2Encoder &) = delete;
    Bzip2Encoder &operator=(const Bzip2Encoder &) = delete;

    bool Encode(const uint8_t *in, size_t size, bool last, std::string &out) override {
        if (!started_)
            return Fail("bzip2 encoder not available");
        if (size == 0 && !last)
            return true;
        for (;;) {
            const size_t take = std::min(size, kStep);
            s_.next_in = const_cast<char *>(reinterpret_cast<const char *>(in));
            s_.avail_in = unsigned(take);
            const bool finish = last && take == size;
            for (;;) {
                const size_t at = out.size();
                const size_t room = std::max<size_t>(64u << 10, take / 2);
                out.resize(at + room);
                s_.next_out = out.data() + at;
                s_.avail_out = unsigned(room);
                const int rc = BZ2_bzCompress(&s_, finish ? BZ_FINISH : BZ_RUN);
                out.resize(at + room - s_.avail_out);
                if (rc == BZ_STREAM_END)
                    return true;
                if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK)
                    return Fail("bzip2 encoder failed (" + std::to_string(rc) + ")");
                if (!finish && s_.avail_in == 0)
                    break;
            }
            in += take;
            size -= take;
            if (size == 0 && !last)
                return true;
        }
    }

  private:
    bz_stream s_{};
    bool started_ = false;
};

// The level's block size, but no larger than the content needs: one block
// holds the whole content either way (the stream differs only in the size
// digit of its header), and thousands of small files do not each set up
// 8 x 900 kB of tables.
int BlockSize(const EncoderParams &params) {
    const int level = std::clamp(params.level, 1, 9);
    if (params.contentSize == kUnknownContentSize)
        return level;
    return int(std::min<uint64_t>(uint64_t(level), params.contentSize / 100000 + 1));
}

}  // namespace

std::unique_ptr<MethodEncoder> MakeBzip2Encoder(const EncoderParams &params) {
    return std::make_unique<Bzip2Encoder>(BlockSize(params));
}

size_t Bzip2EncoderMemory(const EncoderParams &params) {
    // libbz2's manual: 400 kB + 8 x the block size.
    return (400u << 10) + 8 * size_t(BlockSize(params)) * 100000u;
}

}  // namespace kiv::zipengine
