#pragma once
// Decodes one entry of an archive read forward (a pipe) as its data passes
// through the local-header walk: the walk hands over the stored bytes in
// order, before it knows where they end, and this sink deciphers and
// decompresses them into a ContentSink as they come. Nothing is trusted
// until the walk says the entry is whole: Finish then checks the end of the
// compressed stream, the authentication code and the size and CRC-32 the
// descriptor (or the header) gives. The sink that receives the content must
// hold it back until then (an extracted file gets its name only after).
//
// An entry that cannot be decoded (no password fits, damaged data, a full
// disk) is not a reason to stop the walk: the rest of its data is passed
// over, so the walk stays in step with the stream, and Finish reports the
// first failure. Only a cancel (the abort flag, or ECANCELED from the
// receiver of the content) stops the walk inside an entry.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engines/common/crc32.h"
#include "engines/common/decoders/stream_decoder.h"
#include "engines/unzip/entry_decipher.h"
#include "engines/unzip/entry_decoder.h"
#include "engines/unzip/local_header_walk.h"

namespace kiv::unzip {

// Opens an entry's cipher once its header has passed: the decipher, or null
// with a status of kivunzip.h and a reason.
using StreamUnlock = std::function<std::unique_ptr<DataDecipher>(
    const EntryCipher &cipher, const CipherData &data, int32_t &status, std::string &error)>;

class StreamEntryDecoder final : public WalkDataSink {
  public:
    // `entry` as its local header gives it; `out` may be null (a test).
    StreamEntryDecoder(const ArchiveEntry &entry, ContentSink *out, StreamUnlock unlock,
                       const std::atomic<bool> *abort, std::atomic<uint64_t> *produced);
    ~StreamEntryDecoder() override;
    StreamEntryDecoder(const StreamEntryDecoder &) = delete;
    StreamEntryDecoder &operator=(const StreamEntryDecoder &) = delete;

    int Data(const uint8_t *data, size_t size) override;
    // Once the walk read the data whole: the checks against `entry` as the
    // walk then has it (the descriptor's sizes and CRC).
    DecodeOutcome Finish(const ArchiveEntry &entry);

  private:
    bool Fail(DecodeOutcome outcome);
    bool Header(const uint8_t *&data, size_t &size);
    bool Body(const uint8_t *data, size_t size, bool last);
    bool Decompress(const uint8_t *data, size_t size, bool last);
    bool Emit(const uint8_t *data, size_t size);

    const ArchiveEntry &entry_;
    ContentSink *out_;
    StreamUnlock unlock_;
    const std::atomic<bool> *abort_;
    std::atomic<uint64_t> *produced_;
    const EntryCipher *cipher_ = nullptr;
    bool headerDone_ = false;
    std::vector<uint8_t> header_;
    std::unique_ptr<DataDecipher> decipher_;
    std::vector<uint8_t> held_;  // the trailer's candidates: the last bytes seen
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> output_;
    std::unique_ptr<kiv::engine::StreamDecoder> decoder_;  // null for stored data
    bool ended_ = false;                                   // the compressed stream ended
    uint64_t content_ = 0;
    kiv::engine::Crc32Accumulator crc_;
    bool failed_ = false;
    bool stopped_ = false;
    DecodeOutcome failure_;
};

}  // namespace kiv::unzip
