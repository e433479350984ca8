#pragma once
// How an enciphered entry is opened and its data deciphered. Each cipher is
// one entry of the table in entry_decipher.cpp (as the writer's ciphers are
// in engines/zip/entry_cipher.*); the job settles passwords and the decoder
// deciphers through this interface alone.
//
// An enciphered entry's data, all counted in its compressed size:
//   header   read before any password is tried (the traditional cipher's
//            12 bytes; AES salt and password verifier; the decryption
//            header of strong encryption, which records its own size)
//   data     the compressed content, enciphered (under strong encryption
//            with block padding behind it)
//   trailer  checked once every byte of the data went through (AES: the
//            authentication code); the traditional cipher has none
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
    // Bytes at the end of the data that are not content (a block cipher's
    // padding), known once the password fits; the decoder never sees them.
    virtual uint64_t PaddingSize() const { return 0; }
    // Data with a trailer is not trusted until the trailer checks.
    bool Authenticates() const { return TrailerSize() > 0; }
};

// Where an enciphered entry's data lies, as the ciphers of the table see it.
struct CipherData {
    const ArchiveEntry *entry = nullptr;
    const ArchiveFile *file = nullptr;  // outlives every decipher opened on it
    std::vector<uint8_t> header;        // the cipher's header, as read
    uint64_t offset = 0;                // the first byte behind the header
    uint64_t size = 0;                  // enciphered bytes from there, the trailer excluded
};

// Why no password opens an entry, told by its header.
struct CipherRefusal {
    std::string text;      // empty: a password may open the entry
    bool damaged = false;  // a malformed header (else a cipher or key this reader lacks)
};

struct EntryCipher {
    const char *name;
    // True when the entry is enciphered with this cipher.
    bool (*marks)(const ArchiveEntry &entry);
    // Bytes of the header in front of the data, given the `knownSize` bytes
    // of it read so far: a header that records its own size is read in
    // steps, an answer above `knownSize` being the size to read next; 0 when
    // the bytes show no valid header.
    size_t (*headerSize)(const ArchiveEntry &entry, const uint8_t *known, size_t knownSize);
    // Bytes behind the data (AES: the authentication code).
    size_t (*trailerSize)(const ArchiveEntry &entry);
    // Null for a cipher whose every header a password may open.
    CipherRefusal (*refusal)(const CipherData &data);
    // Deriving a password's keys costs enough (about half a millisecond) to
    // be done on the workers ahead of the entry.
    bool costlyKeys;
    // The decipher for the data behind the header when the password fits the
    // header; null when it does not.
    std::unique_ptr<DataDecipher> (*open)(const CipherData &data, std::string_view password);
};

// Reads the cipher's header of an entry whose data starts at `dataOffset`
// into `out`; false with `error` set when it is cut short, malformed or
// larger than the entry's data.
bool ReadCipherHeader(const ArchiveFile &file, const ArchiveEntry &entry, const EntryCipher &cipher,
                      uint64_t dataOffset, CipherData &out, std::string &error);

// The cipher an entry's data is enciphered with; null for plain data.
// Entries this reader cannot open (an encrypted central directory, method 99
// without its field) are refused before anyone asks.
const EntryCipher *CipherOf(const ArchiveEntry &entry);
// Why an encrypted entry has no cipher here (method 99 without its field,
// an encrypted central directory, the strong flag on an entry not marked
// encrypted), or null when it has one or is not encrypted.
const char *LackingCipher(const ArchiveEntry &entry);

}  // namespace kiv::unzip
