#pragma once
// How an enciphered entry is opened and its data deciphered. Each cipher is
// one entry of the table in entry_decipher.cpp (as the writer's ciphers are
// in engines/zip/entry_cipher.*); the job settles passwords and the decoder
// deciphers through this interface alone.
//
// An enciphered entry's data, all counted in its compressed size:
//   header   read before any password is tried (the traditional cipher's
//            12 bytes; AES salt and password verifier)
//   data     the compressed content, enciphered
//   trailer  checked once every byte of the data went through (AES: the
//            authentication code); the traditional cipher has none
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engines/common/winzip_aes.h"
#include "engines/unzip/archive_reader.h"

namespace kiv::unzip {

// The cipher stage of one entry's data: every packed byte goes through
// Decrypt, in order, before the decompressor sees it.
class DataDecipher {
  public:
    virtual ~DataDecipher() = default;
    virtual void Decrypt(uint8_t *data, size_t size) = 0;
    // Bytes of the trailer behind the data; 0 for a cipher without one.
    virtual size_t TrailerSize() const { return 0; }
    // Compares the stored trailer with what the deciphered data gives (ends
    // the stream). A cipher without a trailer accepts.
    virtual bool CheckTrailer(const uint8_t * /*stored*/) { return true; }
    // A copy in the same state, for a second pass over the data.
    virtual std::unique_ptr<DataDecipher> Clone() const = 0;
    // Data with a trailer is not trusted until the trailer checks.
    bool Authenticates() const { return TrailerSize() > 0; }
};

// The largest header a cipher of the table reads.
constexpr size_t kMaxCipherHeader = kiv::engine::kAesMaxSaltSize + kiv::engine::kAesVerifierSize;

struct EntryCipher {
    const char *name;
    // True when the entry is enciphered with this cipher.
    bool (*marks)(const ArchiveEntry &entry);
    // Bytes in front of the data and all the cipher adds to it.
    size_t (*headerSize)(const ArchiveEntry &entry);
    size_t (*overhead)(const ArchiveEntry &entry);
    // Deriving a password's keys costs enough (about half a millisecond) to
    // be done on the workers ahead of the entry.
    bool costlyKeys;
    // The decipher for the data behind the header when the password fits the
    // header; null when it does not.
    std::unique_ptr<DataDecipher> (*open)(const ArchiveEntry &entry, const uint8_t *header,
                                          std::string_view password);
};

// The cipher an entry's data is enciphered with; null for plain data.
// Entries this reader cannot open (strong encryption, method 99 without its
// field) are refused before anyone asks.
const EntryCipher *CipherOf(const ArchiveEntry &entry);

}  // namespace kiv::unzip
