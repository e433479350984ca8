#pragma once
// WinZip AES encryption of entry data (method 99 with the 0x9901 extra
// field), read and written by both engines.
//
// Layout of an encrypted entry's data, all counted in its compressed size:
//   salt (8, 12 or 16 bytes for 128, 192 or 256-bit keys)
//   password verifier (2 bytes)
//   the compressed data, AES in counter mode
//   authentication code (10 bytes): HMAC-SHA1 of the enciphered data, cut
// PBKDF2-HMAC-SHA1 (1,000 rounds) of the password and salt gives the AES key,
// the HMAC key and the verifier, in that order. The counter block is a
// little-endian number starting at 1 (not the big-endian counter of common
// CTR libraries), so the key stream is made here from the block cipher.
// AE-1 entries keep the CRC-32 of the content; AE-2 entries store 0 there and
// rely on the authentication code alone.
//
// Threat model: the verifier only catches typing mistakes (a wrong password
// passes 1 time in 65,536); the authentication code is what tells damaged or
// tampered data, and it is compared in constant time. Key material is wiped
// when its object goes. The primitives are Nettle's.
#include <nettle/aes.h>
#include <nettle/hmac.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::engine {

constexpr uint16_t kAesExtraId = 0x9901;
constexpr size_t kAesExtraDataSize = 7;  // version, vendor "AE", strength, method
constexpr uint16_t kAesVersion1 = 1;     // AE-1: the CRC-32 is kept
constexpr uint16_t kAesVersion2 = 2;     // AE-2: no CRC-32, the code is the only check
constexpr size_t kAesVerifierSize = 2;
constexpr size_t kAesMacSize = 10;
constexpr unsigned kAesIterations = 1000;

// The key-strength byte of the extra field.
enum class AesStrength : uint8_t { Aes128 = 1, Aes192 = 2, Aes256 = 3 };

size_t AesKeySize(AesStrength strength);   // 16, 24, 32
size_t AesSaltSize(AesStrength strength);  // 8, 12, 16
// Bytes the cipher adds to the compressed data: salt, verifier, code.
inline size_t AesOverhead(AesStrength strength) {
    return AesSaltSize(strength) + kAesVerifierSize + kAesMacSize;
}
constexpr size_t kAesMaxSaltSize = 16;

// The data of the 0x9901 extra field (without id and length).
struct AesField {
    uint16_t version = kAesVersion2;
    AesStrength strength = AesStrength::Aes256;
    uint16_t method = 0;  // the compression method of the content
};

// Reads the field's data; none when it is short, not of vendor "AE", or of a
// version or strength this reader does not know.
std::optional<AesField> ParseAesField(std::string_view data);
// The 7 data bytes of the field.
std::string MakeAesFieldData(const AesField &field);

// Keys derived from a password and an entry's salt (about half a
// millisecond of work: derive on a worker thread where there are many).
class AesKeys {
  public:
    // `salt` holds AesSaltSize(strength) bytes; the password is used as its
    // bytes are given (UTF-8 here).
    AesKeys(AesStrength strength, std::string_view password, const uint8_t *salt);
    ~AesKeys();
    AesKeys(const AesKeys &other) = default;
    AesKeys &operator=(const AesKeys &other) = default;

    AesStrength strength() const { return strength_; }
    // True when the stored verifier matches the derived one.
    bool Matches(const uint8_t verifier[kAesVerifierSize]) const;
    // The derived verifier, as a writer stores it.
    const uint8_t *verifier() const;
    const uint8_t *cipherKey() const { return material_.data(); }
    const uint8_t *macKey() const { return material_.data() + AesKeySize(strength_); }

  private:
    AesStrength strength_;
    std::array<uint8_t, 2 * 32 + kAesVerifierSize> material_{};
};

// The counter-mode stream and the running authentication code of one entry.
// Bytes may come in pieces of any size.
class AesCtrStream {
  public:
    explicit AesCtrStream(const AesKeys &keys);
    ~AesCtrStream();
    AesCtrStream(const AesCtrStream &other) = default;
    AesCtrStream &operator=(const AesCtrStream &other) = default;

    // Reading: the code covers the enciphered bytes, then they are deciphered.
    void Decrypt(uint8_t *data, size_t size);
    // Writing: the bytes are enciphered, then the code covers them.
    void Encrypt(uint8_t *data, size_t size);
    // The code of everything so far (ends the stream).
    void FinishMac(uint8_t mac[kAesMacSize]);
    // Compares the stored code with the one computed, in constant time (ends
    // the stream).
    bool CheckMac(const uint8_t stored[kAesMacSize]);

  private:
    void Crypt(uint8_t *data, size_t size);
    void Refill();

    // Counter blocks enciphered at once: large enough for the block cipher's
    // parallel path, small enough to stay in the first-level cache.
    static constexpr size_t kStreamBlocks = 256;
    static constexpr size_t kBlock = 16;

    AesStrength strength_;
    union {
        aes128_ctx aes128;
        aes192_ctx aes192;
        aes256_ctx aes256;
    } cipher_;
    hmac_sha1_ctx mac_;
    uint64_t counter_ = 1;
    size_t used_ = kStreamBlocks * kBlock;  // of stream_: all used, refill first
    std::array<uint8_t, kStreamBlocks * kBlock> stream_{};
};

// A writer's side of one entry: a fresh salt, the keys, the stream. Write
// header() in front of the enciphered data and Finish()'s code behind it.
class AesEntryWriter {
  public:
    // The salt comes from the system's random source; ok() is false when it
    // gave none.
    AesEntryWriter(AesStrength strength, std::string_view password);

    bool ok() const { return stream_.has_value(); }
    // Salt, then verifier.
    std::string_view header() const;
    void Encrypt(uint8_t *data, size_t size) { stream_->Encrypt(data, size); }
    std::array<uint8_t, kAesMacSize> Finish();

  private:
    AesStrength strength_;
    std::array<uint8_t, kAesMaxSaltSize + kAesVerifierSize> header_{};
    std::optional<AesCtrStream> stream_;
};

}  // namespace kiv::engine
