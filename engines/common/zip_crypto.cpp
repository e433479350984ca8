/*
 * Implements the traditional ZIP stream cipher, whose three 32-bit keys are stirred by the
 * password and then by each plain byte. The state depends on everything before it, so one object
 * handles an entry's header first and then its data in order. FillRandom fetches random bytes from
 * the system.
 */
#include "engines/common/zip_crypto.h"

#include <sys/random.h>

#include <cerrno>

#include "engines/common/secure_wipe.h"

namespace kiv::engine {
namespace {

// Byte-wise CRC-32 table: the key schedule needs one table step per byte.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr auto kCrcTable = MakeCrcTable();

inline uint32_t CrcStep(uint32_t crc, uint8_t b) {
    return kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

ZipCryptoKeys::ZipCryptoKeys(std::string_view password) {
    keys_ = {0x12345678u, 0x23456789u, 0x34567890u};
    for (char c : password) Update(uint8_t(c));
}

ZipCryptoKeys::~ZipCryptoKeys() {
    SecureWipe(keys_.data(), sizeof(keys_));
}

uint8_t ZipCryptoKeys::StreamByte() const {
    const uint16_t temp = uint16_t(keys_[2] | 2);
    // Widened to uint32_t because a product of two 16-bit values can exceed a signed int.
    return uint8_t((uint32_t(temp) * (temp ^ 1)) >> 8);
}

void ZipCryptoKeys::Update(uint8_t plain) {
    // The order matters: the second key takes the low byte of the new first key, and the third
    // takes the top byte of the new second.
    keys_[0] = CrcStep(keys_[0], plain);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = CrcStep(keys_[2], uint8_t(keys_[1] >> 24));
}

void ZipCryptoKeys::Decrypt(uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const uint8_t plain = data[i] ^ StreamByte();
        Update(plain);
        data[i] = plain;
    }
}

void ZipCryptoKeys::Encrypt(uint8_t *data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        // Saved before the overwrite, since the keys advance on the plain byte in both directions.
        const uint8_t plain = data[i];
        data[i] = plain ^ StreamByte();
        Update(plain);
    }
}

bool ZipCryptoKeys::CheckHeader(uint8_t header[kCryptHeaderSize], uint8_t checkByte) {
    // Deciphers the header in place and moves the keys past it, ready for the data. One byte is
    // compared, so a wrong password still passes about 1 time in 256.
    Decrypt(header, kCryptHeaderSize);
    return header[kCryptHeaderSize - 1] == checkByte;
}

void ZipCryptoKeys::MakeHeader(uint8_t header[kCryptHeaderSize], uint8_t checkByte,
                               const uint8_t random[kCryptHeaderSize - 1]) {
    for (size_t i = 0; i + 1 < kCryptHeaderSize; ++i) header[i] = random[i];
    header[kCryptHeaderSize - 1] = checkByte;
    Encrypt(header, kCryptHeaderSize);
}

bool FillRandom(uint8_t *data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // May deliver fewer bytes than asked, so the loop requests the rest; an interrupted call
        // is repeated.
        const ssize_t n = getrandom(data + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace kiv::engine
