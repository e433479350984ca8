#pragma once
// One interface for every streaming decompressor of entry data, whatever its
// method: the caller feeds the entry's (already deciphered) bytes in pieces
// of any size and takes the content out in pieces of any size, so an entry
// of any length needs only the decoder's own state and two buffers. Each
// method is decoded by the library made for it (libbz2, liblzma, libzstd);
// Deflate64 and PPMd, which no library of the system decodes, by our own
// decoders.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kiv::engine {

class StreamDecoder {
  public:
    enum class Result { Ok, End, Error };
    virtual ~StreamDecoder() = default;

    // Decodes from in[0..inSize) into out[0..outSize). `last` says that in
    // holds the final bytes of the entry's data. On return `consumed` and
    // `produced` say how much was used; a decoder takes all input it is given
    // unless the output is full. End: the compressed stream finished (all
    // produced so far is its content; bytes behind it are ignored). Ok: call
    // again with more input or output room; Ok without progress after the last
    // input means the data ends early. Error: the data is damaged, and
    // error() says how.
    virtual Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out,
                          size_t outSize, size_t &produced, bool last) = 0;

    // What went wrong, after Error (or at creation, when the data's own
    // header is refused).
    const std::string &error() const { return error_; }

  protected:
    Result Fail(std::string text) {
        error_ = std::move(text);
        return Result::Error;
    }

  private:
    std::string error_;
};

// The most memory one decoder may take for its dictionary or window. Larger
// demands (LZMA and xz dictionaries, Zstandard windows) come from writers
// that nobody uses for archives that are sent, or from hostile headers.
constexpr uint64_t kDecoderMemoryLimit = 1ull << 30;
// Entries declared no larger than this get dictionaries and windows of at
// most this much (what the strongest usual settings need), so a small
// hostile entry cannot make every worker reserve a gigabyte.
constexpr uint64_t kSmallEntryDecoderMemory = 128ull << 20;

// What a decoder may know of its entry before the first byte.
struct DecoderParams {
    uint64_t uncompressedSize = 0;  // as declared; a limit, never an allocation
    uint16_t flags = 0;             // the entry's general-purpose flags
};

// A decoder for the entry's method, or null when the method has no decoder
// here (the caller reports the method as unsupported). Throws
// std::bad_alloc when out of memory.
std::unique_ptr<StreamDecoder> MakeStreamDecoder(uint16_t method, const DecoderParams &params);

// True for the methods MakeStreamDecoder decodes (besides stored and
// deflated, which the engines decode themselves).
bool HasStreamDecoder(uint16_t method);

// Bytes of an entry's data, from its start, that hold what each method's
// decoder needs to know before it allocates its state: the longest is xz's
// stream header (12 bytes) with its first block header (up to 1024).
constexpr size_t kDecoderHeadSize = 12 + 1024;

// The first bytes of an entry's data, deciphered: min(data size,
// kDecoderHeadSize) of them, or none known (`known` false) when they could
// not be read.
struct DataHead {
    uint8_t bytes[kDecoderHeadSize];
    size_t size = 0;
    bool known = false;
};

// Memory one decoder of the method takes besides the caller's buffers, read
// from the data's own header as its decoder reads it: the Zstandard frame's
// window (bounded by the frame's content size), the LZMA dictionary (bounded
// by the entry's size, as the decoder bounds it), the xz block's filters,
// the bzip2 block size, the PPMd model's heap; fixed for Deflate64. What the
// decoder will refuse (a damaged header, a window above the limit, data
// too short for a header) costs only the decoder's fixed part, as it is
// refused before the state is allocated. Without a known head: the most the
// decoder of the method ever takes for an entry of that size. For the
// budget of work in flight. Only the first Zstandard frame and the first xz
// block are read: later ones (rare: writers repeat their settings) are
// held only to the decoders' limits.
size_t DecoderMemory(uint16_t method, const DataHead &head, uint64_t uncompressedSize);

// The part of DecoderMemory that decoding `uncompressedSize` bytes of
// content can touch: decoders allocate their window, dictionary, block or
// heap whole, but write into it only as far as the content goes (a 1 GiB
// window over 33 KB of content costs 1 GiB of address space and a few
// hundred kilobytes of memory). For the budget of resident memory in
// flight; DecoderMemory is for the budget of address space.
size_t DecoderResidentMemory(uint16_t method, const DataHead &head, uint64_t uncompressedSize);

// The parts of DecoderMemory, one per decoder, next to it.
size_t ZstdDecoderMemory(const DataHead &head);
size_t LzmaDecoderMemory(const DataHead &head, uint64_t uncompressedSize);
size_t XzDecoderMemory(const DataHead &head, uint64_t uncompressedSize);
size_t Bzip2DecoderMemory(const DataHead &head);
size_t PpmdDecoderMemory(const DataHead &head);
constexpr size_t kDeflate64DecoderMemory = 384u << 10;  // window ring, input buffer, tables

// How much of a declared size may be reserved on disk (fallocate) before a
// byte is decoded: no more than the compressed data of the method can give
// in practice, so a tiny entry that declares gigabytes reserves kilobytes.
// A reservation only; the content may still grow beyond it.
uint64_t ReservableSize(uint16_t method, uint64_t compressedSize, uint64_t declaredSize);

// The individual decoders, for tests and for the table above.
std::unique_ptr<StreamDecoder> MakeDeflate64Decoder();
std::unique_ptr<StreamDecoder> MakeBzip2Decoder();
// The ZIP form of LZMA: a 4-byte header (version, property size), the 5
// property bytes, then raw LZMA data that ends at the declared size, with or
// without an end marker (flag bit 1 says the writer put one).
std::unique_ptr<StreamDecoder> MakeLzmaDecoder(uint64_t uncompressedSize);
std::unique_ptr<StreamDecoder> MakeXzDecoder(uint64_t uncompressedSize);
std::unique_ptr<StreamDecoder> MakeZstdDecoder(uint64_t uncompressedSize);
// PPMd variant I revision 1 after ZIP's 2-byte header (order, memory,
// restoration method); the declared size ends the data.
std::unique_ptr<StreamDecoder> MakePpmdDecoder(uint64_t uncompressedSize);

}  // namespace kiv::engine
