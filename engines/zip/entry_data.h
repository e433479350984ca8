#pragma once
// Compression of entry data: whole files with libdeflate (on worker
// threads; large files go chunk by chunk through chunk_deflate.h), and the
// line-end conversions for text files.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/zip/entry_cipher.h"

namespace kiv::zipengine {

enum class LineEnds { Keep, CrlfToLf, LfToCrlf };

// True when the bytes look like text: no NUL and hardly any other control
// characters. Only the first 64 KiB are looked at.
bool LooksLikeText(const uint8_t *data, size_t size);

// Converts line ends piece by piece; a CR at the end of one piece is held
// back until the next piece shows whether an LF follows.
class LineEndConverter {
  public:
    explicit LineEndConverter(LineEnds mode) : mode_(mode) {}
    void Convert(const uint8_t *data, size_t size, std::string &out);
    void Finish(std::string &out);

  private:
    LineEnds mode_;
    bool pendingCr_ = false;
    bool lastWasCr_ = false;
};

// One file, read and compressed as a whole on a worker thread.
struct WholeFileResult {
    int error = 0;          // errno of the failed open or read, 0 when fine
    bool vanished = false;  // the file was gone when it was to be read
    bool text = false;
    uint16_t method = 0;  // kMethodStored, or the method asked for
    uint32_t crc = 0;
    uint64_t size = 0;  // uncompressed, after any line-end conversion
    std::string data;   // what goes into the archive (enciphered when sealed)
    SealedData sealed;  // set when the worker enciphered `data` too
};

// `level` 0 stores; 1 to 9 compress with `method` (deflated, or one of the
// encoders of encoders/method_encoder.h). Data that does not shrink is
// stored.
WholeFileResult CompressWholeFile(const std::string &path, uint64_t expectedSize, uint16_t method,
                                  int level, LineEnds lineEnds);

}  // namespace kiv::zipengine
