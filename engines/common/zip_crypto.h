#pragma once
// Traditional PKWARE encryption: the three 32-bit keys, the byte stream
// cipher, and the 12-byte encryption header in front of each entry's data.
// It is weak by today's standards; it is supported because archives and
// peers use it. Key state is wiped when an object goes away.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::engine {

constexpr size_t kCryptHeaderSize = 12;

class ZipCryptoKeys {
  public:
    // Keys initialised from the password (its bytes as given, UTF-8 here).
    explicit ZipCryptoKeys(std::string_view password);
    ~ZipCryptoKeys();
    ZipCryptoKeys(const ZipCryptoKeys &other) = default;
    ZipCryptoKeys &operator=(const ZipCryptoKeys &other) = default;

    // Deciphers / enciphers `size` bytes in place, advancing the keys.
    void Decrypt(uint8_t *data, size_t size);
    void Encrypt(uint8_t *data, size_t size);

    // Deciphers the 12-byte header (in place) and checks its last byte against
    // `checkByte`: the CRC's high byte, or the DOS time's high byte when the
    // entry's sizes follow in a data descriptor. False means a wrong password
    // (a right password always passes; a wrong one passes 1 time in 256, so
    // the data's CRC is checked too).
    bool CheckHeader(uint8_t header[kCryptHeaderSize], uint8_t checkByte);

    // Makes an enciphered header ending in `checkByte`, from 11 random bytes.
    void MakeHeader(uint8_t header[kCryptHeaderSize], uint8_t checkByte,
                    const uint8_t random[kCryptHeaderSize - 1]);

  private:
    uint8_t StreamByte() const;
    void Update(uint8_t plain);

    std::array<uint32_t, 3> keys_{};
};

// The byte of the CRC-32 or DOS time that the header's check byte carries.
inline uint8_t CryptCheckByte(uint16_t flags, uint32_t crc32, uint16_t dosTime) {
    return (flags & 0x0008) ? uint8_t(dosTime >> 8) : uint8_t(crc32 >> 24);
}

// Fills `size` bytes from the system's random source (getrandom). Returns
// false when no random bytes could be had.
bool FillRandom(uint8_t *data, size_t size);

}  // namespace kiv::engine
