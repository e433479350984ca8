#pragma once
// What the LZMA (method 14) and xz (method 95) encoders share: a liblzma
// stream run over the caller's pieces, and the options of a level.
#include <lzma.h>

#include <string>

#include "engines/zip/encoders/method_encoder.h"

namespace kiv::zipengine {

class LzmaStreamEncoder : public MethodEncoder {
  public:
    ~LzmaStreamEncoder() override { lzma_end(&s_); }
    bool Encode(const uint8_t *in, size_t size, bool last, std::string &out) override;

  protected:
    LzmaStreamEncoder() = default;
    LzmaStreamEncoder(const LzmaStreamEncoder &) = delete;
    LzmaStreamEncoder &operator=(const LzmaStreamEncoder &) = delete;
    // The result of starting the stream: false with error() set.
    bool Started(lzma_ret rc);

    lzma_stream s_ = LZMA_STREAM_INIT;
    bool started_ = false;
};

// The LZMA options of `params`' level, the dictionary no larger than the
// content where its size is known (at least liblzma's smallest).
lzma_options_lzma LzmaOptionsFor(const EncoderParams &params);

}  // namespace kiv::zipengine
