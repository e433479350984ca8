// LZMA (method 14) through liblzma's raw LZMA1 encoder, in ZIP's form: a
// 4-byte header (the encoder's version, the property size), the 5 property
// bytes, then LZMA data that ends with an end marker (the entry's flag bit 1
// says so): the raw encoder, which is not told the size, always writes one.
#include <new>

#include "engines/common/zip_format.h"
#include "engines/zip/encoders/lzma_stream_encoder.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;
namespace {

class LzmaEncoder final : public LzmaStreamEncoder {
  public:
    explicit LzmaEncoder(const EncoderParams &params) : opts_(LzmaOptionsFor(params)) {
        filters_[0] = {LZMA_FILTER_LZMA1, &opts_};
        filters_[1] = {LZMA_VLI_UNKNOWN, nullptr};
        Started(lzma_raw_encoder(&s_, filters_));
    }

    bool Encode(const uint8_t *in, size_t size, bool last, std::string &out) override {
        if (!headerDone_ && started_) {
            uint8_t props[zf::kLzmaPropsSize];
            if (lzma_properties_encode(filters_, props) != LZMA_OK)
                return Fail("LZMA properties refused");
            out.push_back(char(LZMA_VERSION_MAJOR));
            out.push_back(char(LZMA_VERSION_MINOR));
            zf::Put16(out, uint16_t(zf::kLzmaPropsSize));
            out.append(reinterpret_cast<const char *>(props), sizeof props);
            headerDone_ = true;
        }
        return LzmaStreamEncoder::Encode(in, size, last, out);
    }

  private:
    lzma_options_lzma opts_;
    lzma_filter filters_[2];
    bool headerDone_ = false;
};

}  // namespace

std::unique_ptr<MethodEncoder> MakeLzmaEncoder(const EncoderParams &params) {
    return std::make_unique<LzmaEncoder>(params);
}

}  // namespace kiv::zipengine
