#pragma once
// Turns one entry's stored bytes into its content: finds the data behind the
// local header, deciphers (and authenticates WinZip AES data), decompresses
// (deflate whole with libdeflate, or streamed; the other methods streamed
// through engines/common/decoders), converts line ends when asked, and checks
// size and CRC-32 against the central directory. Declared sizes are never
// trusted for memory: whole entries are bounded by kWholeEntryLimit and by
// deflate's largest ratio. Runs on worker threads; it never calls back into
// the host.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "engines/common/decoders/stream_decoder.h"
#include "engines/common/thread_pool.h"
#include "engines/unzip/archive_reader.h"
#include "engines/unzip/entry_decipher.h"

namespace kiv::unzip {

// Entries up to this size (packed and unpacked) are decoded in one piece.
constexpr uint64_t kWholeEntryLimit = 32ull << 20;
// Memory of one streamed entry (input and output buffers).
constexpr size_t kStreamBufferSize = 4u << 20;

// Where decoded content goes. Write returns 0 or an errno value.
class ContentSink {
  public:
    virtual ~ContentSink() = default;
    virtual int Write(const uint8_t *data, size_t size) = 0;
    // For decoders that make pieces out of order: true when WriteAt and
    // Restart work. WriteAt may be called from several threads at once.
    virtual bool Positional() const { return false; }
    virtual int WriteAt(uint64_t /*offset*/, const uint8_t * /*data*/, size_t /*size*/) {
        return ENOTSUP;
    }
    // Drops all content written so far; Write starts at the beginning again.
    virtual int Restart() { return ENOTSUP; }
    // A hint that about `size` bytes follow: a file reserves its blocks at
    // once rather than page by page while being written.
    virtual void Reserve(uint64_t /*size*/) {}
};

// Collects small content in memory (a symbolic link's target); more than
// `limit` bytes fail with ENAMETOOLONG.
class MemorySink final : public ContentSink {
  public:
    explicit MemorySink(size_t limit) : limit_(limit) {}
    int Write(const uint8_t *data, size_t size) override {
        if (size > limit_ - data_.size())
            return ENAMETOOLONG;
        data_.append(reinterpret_cast<const char *>(data), size);
        return 0;
    }
    const std::string &data() const { return data_; }

  private:
    size_t limit_;
    std::string data_;
};

struct DecodeOutcome {
    int32_t status = 0;  // a status of kivunzip.h: 0, 2 (bad data), 50, 51, 4-7
    std::string error;   // what went wrong, for the user
    int err = 0;         // the sink's errno value when writing failed
};

// Finds where the entry's data starts (after the local header); an error
// text when the local header is missing or makes the data run into the next
// entry. With `disagreement`, the local header's name, method, flags and
// sizes are compared with the central record's too: the fields that differ
// go there (kiv::engine::LocalHeaderDisagreement), for a warning.
bool LocateEntryData(const ArchiveFile &file, const ArchiveEntry &entry, uint64_t &dataOffset,
                     std::string &error, std::string *disagreement = nullptr);

struct DecodeRequest {
    const ArchiveFile *file = nullptr;
    const ArchiveEntry *entry = nullptr;
    uint64_t dataOffset = 0;  // first byte after the encryption header, if any
    uint64_t dataSize = 0;    // bytes of (enciphered) compressed data from there
    // The cipher stage (entry_decipher.h), null for plain data: every packed
    // byte goes through it before the decompressor of the content's method
    // sees it; its trailer, if any, follows the data.
    std::unique_ptr<DataDecipher> cipher;
    bool convertLineEnds = false;
    const std::atomic<bool> *abort = nullptr;  // set when the job ends early
    // Bytes of content decoded so far, added to as they come (for a host's
    // progress); may be shared by the entries of a job; may be null.
    std::atomic<uint64_t> *produced = nullptr;
    // Workers for the pieces of an entry with a chunk index (all of them are
    // taken); null decodes every entry in one stream.
    kiv::engine::ThreadPool *pool = nullptr;
};

// Decodes into the sink (null: only check, as the test mode does).
DecodeOutcome DecodeEntry(DecodeRequest &request, ContentSink *sink);

// True when the entry takes the streamed path.
bool IsStreamed(const ArchiveEntry &entry);

// The methods are one table in entry_decoder.cpp (stored and deflate, which
// are decoded whole when small) over the shared streaming decoders of
// engines/common/decoders: a method is one entry of either.

// True when the entry's method has a decoder here.
bool IsSupportedMethod(uint16_t method);

// What an extraction prints for an entry of the method: "extracting" for
// stored data, "inflating" for the others.
const char *DecodeVerb(uint16_t method);

// Memory that decoding the entry touches at most: its buffers and its
// decoder's state as far as the content goes into it, the state as the
// data's own header declares it (`head`: the data's first bytes,
// ReadDataHead). For the budget of resident memory in flight.
size_t DecodeMemoryCost(const ArchiveEntry &entry, const kiv::engine::DataHead &head);

// The part of DecodeMemoryCost that is the decoder's own state (dictionary,
// window, block buffer), 0 for entries decoded whole. Entries decoded one
// after the other hold it one at a time.
size_t DecoderStateCost(const ArchiveEntry &entry, const kiv::engine::DataHead &head);

// The decoder's state as it is allocated, whole (a declared 1 GiB window
// over 33 KB of content: 1 GiB), 0 for entries decoded whole. For the
// budget of address space in flight, which `ulimit -v` and a system that
// does not overcommit memory hold a process to.
size_t DecoderSpaceCost(const ArchiveEntry &entry, const kiv::engine::DataHead &head);

// True when the entry's decoder has a state that its data's header sizes
// (every method but stored and deflated), so ReadDataHead is worth a read.
bool DecoderStateInData(const ArchiveEntry &entry);

// Reads the first bytes of the data at `dataOffset` (`dataSize` of them in
// all) through a copy of the cipher at the data's start, if any. A failed
// read leaves the head unknown.
kiv::engine::DataHead ReadDataHead(const ArchiveFile &file, uint64_t dataOffset, uint64_t dataSize,
                                   const DataDecipher *cipher);

}  // namespace kiv::unzip
