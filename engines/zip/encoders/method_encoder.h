#pragma once
// One interface for every compressor of entry data the writer has besides
// deflate (which goes through libdeflate in whole files and independent
// chunks, entry_data.h and chunk_deflate.h): the caller feeds an entry's
// bytes in pieces of any size and takes the compressed stream as it comes.
// Each method is compressed by the library made for it, one small file a
// method; the method numbers, flags and header sizes are those the readers
// use (engines/common/zip_format.h).
//
// Levels: the job's 1 (fast) to 9 (small), 6 by default, mapped per method:
//   bzip2 (12)      block size of `level` x 100 kB (bzip2's own -1 to -9);
//   LZMA (14)       liblzma's preset `level` (the xz tool's -1 to -9);
//   xz (95)         liblzma's preset `level`, in an xz stream with a CRC-64;
//   Zstandard (93)  1 -> 1, 2 -> 2, 3 to 6 -> 3 (its own default), 7 -> 9,
//                   8 -> 15, 9 -> 19.
// LZMA and xz dictionaries are no larger than the content where it is known,
// so small files do not take a 64 MiB dictionary at level 9.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kiv::zipengine {

class MethodEncoder {
  public:
    virtual ~MethodEncoder() = default;

    // Compresses in[0..size) and appends what comes out to `out`; `last`
    // ends the stream (size may then be 0). False when the library fails
    // (error() says how); out of memory throws std::bad_alloc.
    virtual bool Encode(const uint8_t *in, size_t size, bool last, std::string &out) = 0;

    const std::string &error() const { return error_; }

  protected:
    bool Fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

  private:
    std::string error_;
};

constexpr uint64_t kUnknownContentSize = UINT64_MAX;

struct EncoderParams {
    int level = 6;                               // 1 to 9
    uint64_t contentSize = kUnknownContentSize;  // the entry's size when known ahead
    unsigned threads = 1;                        // a streamed entry's encoder may use more
};

// True for the methods MakeMethodEncoder makes encoders of.
bool HasMethodEncoder(uint16_t method);
// An encoder for the method (HasMethodEncoder), null for any other. Throws
// std::bad_alloc when out of memory.
std::unique_ptr<MethodEncoder> MakeMethodEncoder(uint16_t method, const EncoderParams &params);
// About the memory one encoder of the method takes besides its buffers, for
// the budget of work in flight.
size_t EncoderMemory(uint16_t method, const EncoderParams &params);

// The version needed to extract an entry of the method (20 for stored and
// deflated, 46 for bzip2, 63 for LZMA, xz and Zstandard), and the flags its
// headers carry (LZMA: its data ends with an end marker).
uint16_t VersionNeededFor(uint16_t method);
uint16_t FlagsFor(uint16_t method);

// The encoders of each method, next to the table above.
std::unique_ptr<MethodEncoder> MakeBzip2Encoder(const EncoderParams &params);
std::unique_ptr<MethodEncoder> MakeLzmaEncoder(const EncoderParams &params);
std::unique_ptr<MethodEncoder> MakeXzEncoder(const EncoderParams &params);
std::unique_ptr<MethodEncoder> MakeZstdEncoder(const EncoderParams &params);
size_t Bzip2EncoderMemory(const EncoderParams &params);
size_t LzmaEncoderMemory(const EncoderParams &params, bool xz);
size_t ZstdEncoderMemory(const EncoderParams &params);

}  // namespace kiv::zipengine
