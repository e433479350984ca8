/*
 * Derives an encrypted entry's keys, runs its counter-mode cipher and keeps the authentication
 * code over the enciphered bytes. AesKeys turns password and salt into one block of material, from
 * which AesCtrStream takes its cipher and HMAC keys; AesEntryWriter joins the two for writing. An
 * entry's bytes must pass through once and in order, because counter, unused key stream and HMAC
 * state carry over between calls, and the code is taken last.
 */
#include "engines/common/winzip_aes.h"

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

#include <cstring>

#include "engines/common/secure_wipe.h"
#include "engines/common/zip_crypto.h"

namespace kiv::engine {

size_t AesKeySize(AesStrength strength) {
    switch (strength) {
        case AesStrength::Aes128:
            return 16;
        case AesStrength::Aes192:
            return 24;
        case AesStrength::Aes256:
            break;
    }
    return 32;
}

size_t AesSaltSize(AesStrength strength) {
    return AesKeySize(strength) / 2;
}

std::optional<AesField> ParseAesField(std::string_view data) {
    // Longer data is accepted and the bytes after the seventh are ignored.
    if (data.size() < kAesExtraDataSize)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    AesField f;
    f.version = uint16_t(p[0] | p[1] << 8);
    if (f.version != kAesVersion1 && f.version != kAesVersion2)
        return std::nullopt;
    if (p[2] != 'A' || p[3] != 'E')
        return std::nullopt;
    // Checked before the cast, so the strength is one of the three named values that the switches
    // handle.
    if (p[4] < 1 || p[4] > 3)
        return std::nullopt;
    f.strength = AesStrength(p[4]);
    f.method = uint16_t(p[5] | p[6] << 8);
    return f;
}

std::string MakeAesFieldData(const AesField &field) {
    std::string d(kAesExtraDataSize, '\0');
    d[0] = char(field.version & 0xFF);
    d[1] = char(field.version >> 8);
    d[2] = 'A';
    d[3] = 'E';
    d[4] = char(uint8_t(field.strength));
    d[5] = char(field.method & 0xFF);
    d[6] = char(field.method >> 8);
    return d;
}

AesKeys::AesKeys(AesStrength strength, std::string_view password, const uint8_t *salt)
    : strength_(strength) {
    const size_t keySize = AesKeySize(strength);
    // One derivation yields both keys and the verifier: 2 x 32 + 2 = 66 bytes fill material_ for
    // Aes256, while Aes128 uses the first 34 and leaves the rest zero.
    pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const uint8_t *>(password.data()),
                     kAesIterations, AesSaltSize(strength), salt, 2 * keySize + kAesVerifierSize,
                     material_.data());
}

AesKeys::~AesKeys() {
    SecureWipe(material_.data(), material_.size());
}

const uint8_t *AesKeys::verifier() const {
    return material_.data() + 2 * AesKeySize(strength_);
}

bool AesKeys::Matches(const uint8_t stored[kAesVerifierSize]) const {
    return memeql_sec(verifier(), stored, kAesVerifierSize) != 0;
}

AesCtrStream::AesCtrStream(const AesKeys &keys) : strength_(keys.strength()) {
    // Counter mode runs the block cipher forwards in both directions, so the encryption key
    // schedule serves reading too.
    switch (strength_) {
        case AesStrength::Aes128:
            aes128_set_encrypt_key(&cipher_.aes128, keys.cipherKey());
            break;
        case AesStrength::Aes192:
            aes192_set_encrypt_key(&cipher_.aes192, keys.cipherKey());
            break;
        case AesStrength::Aes256:
            aes256_set_encrypt_key(&cipher_.aes256, keys.cipherKey());
            break;
    }
    hmac_sha1_set_key(&mac_, AesKeySize(strength_), keys.macKey());
}

AesCtrStream::~AesCtrStream() {
    SecureWipe(&cipher_, sizeof(cipher_));
    SecureWipe(&mac_, sizeof(mac_));
    SecureWipe(stream_.data(), stream_.size());
}

void AesCtrStream::Refill() {
    uint8_t *p = stream_.data();
    for (size_t i = 0; i < kStreamBlocks; ++i, p += kBlock) {
        // The counter fills the low 8 bytes, lowest byte first, and the upper 8 are zero: block 1
        // begins 01 00, block 256 begins 00 01.
        uint64_t c = counter_++;
        for (size_t b = 0; b < 8; ++b, c >>= 8) p[b] = uint8_t(c);
        memset(p + 8, 0, kBlock - 8);
    }
    switch (strength_) {
        case AesStrength::Aes128:
            aes128_encrypt(&cipher_.aes128, stream_.size(), stream_.data(), stream_.data());
            break;
        case AesStrength::Aes192:
            aes192_encrypt(&cipher_.aes192, stream_.size(), stream_.data(), stream_.data());
            break;
        case AesStrength::Aes256:
            aes256_encrypt(&cipher_.aes256, stream_.size(), stream_.data(), stream_.data());
            break;
    }
    used_ = 0;
}

void AesCtrStream::Crypt(uint8_t *data, size_t size) {
    while (size > 0) {
        // used_ starts at the full buffer size, so the first byte triggers a refill. What is left
        // over serves the next call: after 10 bytes, it continues at key byte 10.
        if (used_ == stream_.size())
            Refill();
        const size_t n = std::min(size, stream_.size() - used_);
        const uint8_t *k = stream_.data() + used_;
        for (size_t i = 0; i < n; ++i) data[i] ^= k[i];
        used_ += n;
        data += n;
        size -= n;
    }
}

void AesCtrStream::Decrypt(uint8_t *data, size_t size) {
    // Must precede Crypt, which overwrites the enciphered bytes in place.
    hmac_sha1_update(&mac_, size, data);
    Crypt(data, size);
}

void AesCtrStream::Encrypt(uint8_t *data, size_t size) {
    Crypt(data, size);
    hmac_sha1_update(&mac_, size, data);
}

void AesCtrStream::FinishMac(uint8_t mac[kAesMacSize]) {
    // Nettle writes the first 10 of the 20 digest bytes and resets the HMAC state, so a second
    // call would not return the same code.
    hmac_sha1_digest(&mac_, kAesMacSize, mac);
}

bool AesCtrStream::CheckMac(const uint8_t stored[kAesMacSize]) {
    uint8_t mac[kAesMacSize];
    FinishMac(mac);
    const bool same = memeql_sec(mac, stored, kAesMacSize) != 0;
    SecureWipe(mac, sizeof(mac));
    return same;
}

AesEntryWriter::AesEntryWriter(AesStrength strength, std::string_view password)
    : strength_(strength) {
    const size_t saltSize = AesSaltSize(strength);
    // Leaves stream_ empty, so ok() is false; Encrypt and Finish dereference it and must not be
    // called then.
    if (!FillRandom(header_.data(), saltSize))
        return;
    const AesKeys keys(strength, password, header_.data());
    memcpy(header_.data() + saltSize, keys.verifier(), kAesVerifierSize);
    // The stream holds its own expanded keys, so `keys` can be wiped when the constructor returns.
    stream_.emplace(keys);
}

std::string_view AesEntryWriter::header() const {
    return {reinterpret_cast<const char *>(header_.data()),
            AesSaltSize(strength_) + kAesVerifierSize};
}

std::array<uint8_t, kAesMacSize> AesEntryWriter::Finish() {
    std::array<uint8_t, kAesMacSize> mac{};
    stream_->FinishMac(mac.data());
    return mac;
}

}  // namespace kiv::engine
