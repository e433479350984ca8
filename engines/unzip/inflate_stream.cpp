#include "engines/unzip/inflate_stream.h"

#include <zlib.h>

#include <climits>
#include <new>

#if KIVUNZIP_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace kiv::unzip {
namespace {

// Both libraries count in 32 bits; feed them at most this much per call.
constexpr size_t kMaxStep = size_t(1) << 30;

class ZlibInflater final : public StreamInflater {
  public:
    bool Init() {
        ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK;
        return ok_;
    }
    ~ZlibInflater() override {
        if (ok_)
            inflateEnd(&z_);
    }
    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool) override {
        z_.next_in = const_cast<Bytef *>(in);
        z_.avail_in = uInt(inSize < kMaxStep ? inSize : kMaxStep);
        z_.next_out = out;
        z_.avail_out = uInt(outSize < kMaxStep ? outSize : kMaxStep);
        const uInt inStart = z_.avail_in, outStart = z_.avail_out;
        const int rc = inflate(&z_, Z_NO_FLUSH);
        consumed = inStart - z_.avail_in;
        produced = outStart - z_.avail_out;
        if (rc == Z_STREAM_END)
            return Result::End;
        if (rc == Z_OK || rc == Z_BUF_ERROR)
            return Result::Ok;
        return Fail("bad compressed data");
    }

  private:
    z_stream z_{};
    bool ok_ = false;
};
// zlib's state is about 7 KiB besides the window.
static_assert(sizeof(ZlibInflater) + (40u << 10) <= kInflaterMemory);

#if KIVUNZIP_HAVE_ISAL
class IsalInflater final : public StreamInflater {
  public:
    IsalInflater() { isal_inflate_init(&state_); }
    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool) override {
        state_.next_in = const_cast<uint8_t *>(in);
        state_.avail_in = uint32_t(inSize < kMaxStep ? inSize : kMaxStep);
        state_.next_out = out;
        state_.avail_out = uint32_t(outSize < kMaxStep ? outSize : kMaxStep);
        const uint32_t inStart = state_.avail_in, outStart = state_.avail_out;
        const int rc = isal_inflate(&state_);
        consumed = inStart - state_.avail_in;
        produced = outStart - state_.avail_out;
        if (rc < 0)
            return Fail("bad compressed data");
        if (state_.block_state == ISAL_BLOCK_FINISH)
            return Result::End;
        return Result::Ok;
    }

  private:
    inflate_state state_;
};
static_assert(sizeof(IsalInflater) <= kInflaterMemory);
#endif

}  // namespace

InflateBackend DefaultInflateBackend() {
#if KIVUNZIP_HAVE_ISAL
    return InflateBackend::Isal;
#else
    return InflateBackend::Zlib;
#endif
}

std::unique_ptr<StreamInflater> MakeStreamInflater(InflateBackend backend) {
#if KIVUNZIP_HAVE_ISAL
    if (backend == InflateBackend::Isal) {
        return std::unique_ptr<StreamInflater>(new (std::nothrow) IsalInflater());
    }
#else
    (void)backend;
#endif
    auto z = std::unique_ptr<ZlibInflater>(new (std::nothrow) ZlibInflater());
    if (!z || !z->Init())
        return nullptr;
    return z;
}

}  // namespace kiv::unzip
