#include "engines/unzip/entry_decipher.h"

#include <cstring>

#include "engines/common/secure_wipe.h"
#include "engines/common/zip_crypto.h"

namespace kiv::unzip {
namespace {

namespace ke = kiv::engine;

// The traditional cipher: the keys after the header decipher the data.
class TraditionalDecipher final : public DataDecipher {
  public:
    explicit TraditionalDecipher(const ke::ZipCryptoKeys &keys) : keys_(keys) {}
    void Decrypt(uint8_t *data, size_t size) override { keys_.Decrypt(data, size); }
    std::unique_ptr<DataDecipher> Clone() const override {
        return std::make_unique<TraditionalDecipher>(*this);
    }

  private:
    ke::ZipCryptoKeys keys_;
};

bool MarksTraditional(const ArchiveEntry &e) {
    return e.encrypted() && !e.aes;
}
size_t TraditionalHeader(const ArchiveEntry &) {
    return ke::kCryptHeaderSize;
}
// The header's last byte checks the password: a wrong one passes 1 time in
// 256, and the data's CRC catches it then.
std::unique_ptr<DataDecipher> OpenTraditional(const ArchiveEntry &e, const uint8_t *header,
                                              std::string_view password) {
    ke::ZipCryptoKeys keys(password);
    uint8_t h[ke::kCryptHeaderSize];
    memcpy(h, header, sizeof(h));
    const bool ok = keys.CheckHeader(h, ke::CryptCheckByte(e.flags, e.crc32, e.dosTime.time));
    ke::SecureWipe(h, sizeof(h));
    if (!ok)
        return nullptr;
    return std::make_unique<TraditionalDecipher>(keys);
}

// WinZip AES: counter mode under a running authentication code.
class AesDecipher final : public DataDecipher {
  public:
    explicit AesDecipher(const ke::AesKeys &keys) : stream_(keys) {}
    void Decrypt(uint8_t *data, size_t size) override { stream_.Decrypt(data, size); }
    size_t TrailerSize() const override { return ke::kAesMacSize; }
    bool CheckTrailer(const uint8_t *stored) override { return stream_.CheckMac(stored); }
    std::unique_ptr<DataDecipher> Clone() const override {
        return std::make_unique<AesDecipher>(*this);
    }

  private:
    ke::AesCtrStream stream_;
};

bool MarksAes(const ArchiveEntry &e) {
    return e.aes.has_value();
}
size_t AesHeader(const ArchiveEntry &e) {
    return ke::AesSaltSize(e.aes->strength) + ke::kAesVerifierSize;
}
size_t AesAdded(const ArchiveEntry &e) {
    return ke::AesOverhead(e.aes->strength);
}
// The verifier only catches typing mistakes (a wrong password passes 1 time
// in 65,536); the authentication code decides about the data.
std::unique_ptr<DataDecipher> OpenAes(const ArchiveEntry &e, const uint8_t *header,
                                      std::string_view password) {
    const ke::AesKeys keys(e.aes->strength, password, header);
    if (!keys.Matches(header + ke::AesSaltSize(e.aes->strength)))
        return nullptr;
    return std::make_unique<AesDecipher>(keys);
}

// One entry per cipher this reader opens.
const EntryCipher kCiphers[] = {
    {"WinZip AES", MarksAes, AesHeader, AesAdded, true, OpenAes},
    {"traditional", MarksTraditional, TraditionalHeader, TraditionalHeader, false, OpenTraditional},
};

}  // namespace

const EntryCipher *CipherOf(const ArchiveEntry &entry) {
    for (const EntryCipher &c : kCiphers)
        if (c.marks(entry))
            return &c;
    return nullptr;
}

}  // namespace kiv::unzip
