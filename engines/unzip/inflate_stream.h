#pragma once
// Streaming raw-deflate decoders for entries too large to hold whole. Two
// back ends with one interface: ISA-L's inflate (the faster one, measured in
// bench/unzip) and zlib's (the fallback when ISA-L is not built in).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kiv::unzip {

class StreamInflater {
  public:
    enum class Result { Ok, End, Error };
    virtual ~StreamInflater() = default;

    // Decodes from in[0..inSize) into out[0..outSize). On return `consumed`
    // and `produced` say how much was used. End: the deflate stream finished
    // (everything produced so far is its output). Ok: call again with more
    // input or output room. Error: the data is not valid deflate.
    virtual Result Inflate(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out,
                           size_t outSize, size_t &produced) = 0;
};

enum class InflateBackend { Isal, Zlib };

// The preferred back end of this build.
InflateBackend DefaultInflateBackend();
// A decoder of that back end; Zlib when ISA-L is not built in. Null when out
// of memory.
std::unique_ptr<StreamInflater> MakeStreamInflater(
    InflateBackend backend = DefaultInflateBackend());

}  // namespace kiv::unzip
