// xz (method 95) through liblzma: the data is one xz stream (LZMA2, CRC-64).
// A streamed entry with several threads gets liblzma's multithreaded
// encoder, which cuts the stream into blocks.
#include <algorithm>

#include "engines/zip/encoders/lzma_stream_encoder.h"

namespace kiv::zipengine {
namespace {

class XzEncoder final : public LzmaStreamEncoder {
  public:
    explicit XzEncoder(const EncoderParams &params) : opts_(LzmaOptionsFor(params)) {
        filters_[0] = {LZMA_FILTER_LZMA2, &opts_};
        filters_[1] = {LZMA_VLI_UNKNOWN, nullptr};
        if (params.threads > 1) {
            lzma_mt mt{};
            mt.threads = std::min(params.threads, 16u);
            mt.filters = filters_;
            mt.check = LZMA_CHECK_CRC64;
            Started(lzma_stream_encoder_mt(&s_, &mt));
        } else {
            Started(lzma_stream_encoder(&s_, filters_, LZMA_CHECK_CRC64));
        }
    }

  private:
    lzma_options_lzma opts_;
    lzma_filter filters_[2];
};

}  // namespace

std::unique_ptr<MethodEncoder> MakeXzEncoder(const EncoderParams &params) {
    return std::make_unique<XzEncoder>(params);
}

}  // namespace kiv::zipengine
