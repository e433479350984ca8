#include "engines/unzip/entry_decipher.h"

#include <algorithm>
#include <cstring>

#include "engines/common/secure_wipe.h"
#include "engines/common/strong_encryption.h"
#include "engines/common/zip_crypto.h"

namespace kiv::unzip {
namespace {

namespace ke = kiv::engine;
namespace zf = kiv::zipfmt;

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
    return e.encrypted() && !e.aes && !(e.flags & zf::kFlagStrongEncryption);
}
size_t TraditionalHeader(const ArchiveEntry &, const uint8_t *, size_t) {
    return ke::kCryptHeaderSize;
}
size_t NoTrailer(const ArchiveEntry &) {
    return 0;
}
// The header's last byte checks the password: a wrong one passes 1 time in
// 256, and the data's CRC catches it then.
std::unique_ptr<DataDecipher> OpenTraditional(const CipherData &d, std::string_view password) {
    const ArchiveEntry &e = *d.entry;
    ke::ZipCryptoKeys keys(password);
    uint8_t h[ke::kCryptHeaderSize];
    memcpy(h, d.header.data(), sizeof(h));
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
size_t AesHeader(const ArchiveEntry &e, const uint8_t *, size_t) {
    return ke::AesSaltSize(e.aes->strength) + ke::kAesVerifierSize;
}
size_t AesTrailer(const ArchiveEntry &) {
    return ke::kAesMacSize;
}
// The verifier only catches typing mistakes (a wrong password passes 1 time
// in 65,536); the authentication code decides about the data.
std::unique_ptr<DataDecipher> OpenAes(const CipherData &d, std::string_view password) {
    const ArchiveEntry &e = *d.entry;
    const ke::AesKeys keys(e.aes->strength, password, d.header.data());
    if (!keys.Matches(d.header.data() + ke::AesSaltSize(e.aes->strength)))
        return nullptr;
    return std::make_unique<AesDecipher>(keys);
}

// Strong encryption: a block cipher in CBC mode, the content padded to
// whole blocks. The decoder asks for bytes in pieces of any size and never
// for the padding, so a piece that ends inside a block has the rest of that
// block's ciphertext read from the file; the padding's length is read from
// the last block when the entry is opened.
class StrongDecipher final : public DataDecipher {
  public:
    StrongDecipher(const ke::StrongStream &stream, const CipherData &d)
        : stream_(stream), file_(d.file), offset_(d.offset), size_(d.size) {
        padding_ = ReadPadding();
    }
    ~StrongDecipher() override { ke::SecureWipe(partial_, sizeof(partial_)); }
    StrongDecipher(const StrongDecipher &) = default;

    void Decrypt(uint8_t *data, size_t size) override {
        const size_t block = stream_.cipher.blockSize();
        size_t done = 0;
        if (const size_t in = size_t(pos_ % block)) {  // the rest of a block begun before
            done = std::min(size, block - in);
            memcpy(data, partial_ + in, done);
        }
        const size_t whole = (size - done) / block * block;
        stream_.cipher.Decrypt(stream_.chain, data + done, whole);
        done += whole;
        if (done < size) {
            // A damaged or cut file gives zeros here, and the CRC fails.
            if (!file_->ReadAt(offset_ + pos_ + done, partial_, block))
                memset(partial_, 0, block);
            stream_.cipher.Decrypt(stream_.chain, partial_, block);
            memcpy(data + done, partial_, size - done);
        }
        pos_ += size;
    }
    uint64_t PaddingSize() const override { return padding_; }
    std::unique_ptr<DataDecipher> Clone() const override {
        return std::make_unique<StrongDecipher>(*this);
    }

  private:
    // PKCS #7: the last block ends in n bytes of value n. Without a valid
    // padding nothing is taken off: stored content then fails its size
    // check, compressed content its decoder or CRC.
    uint64_t ReadPadding() const {
        const size_t block = stream_.cipher.blockSize();
        if (size_ == 0 || size_ % block)
            return 0;
        uint8_t last[2 * ke::kStrongMaxBlock];
        uint8_t *chain = last, *tail = last + block;
        const bool read = size_ >= 2 * block
                              ? file_->ReadAt(offset_ + size_ - 2 * block, last, 2 * block)
                              : file_->ReadAt(offset_, tail, block);
        if (!read)
            return 0;
        if (size_ < 2 * block)
            memcpy(chain, stream_.chain, block);
        stream_.cipher.Decrypt(chain, tail, block);
        const uint8_t pad = tail[block - 1];
        bool valid = pad >= 1 && pad <= block;
        for (size_t i = block - std::min<size_t>(pad, block); valid && i < block; ++i)
            valid = tail[i] == pad;
        ke::SecureWipe(last, sizeof(last));
        return valid ? pad : 0;
    }

    ke::StrongStream stream_;  // the chain at the block pos_ is in
    const ArchiveFile *file_;
    uint64_t offset_, size_;  // the enciphered data, padding included
    uint64_t padding_ = 0;
    uint64_t pos_ = 0;  // bytes deciphered so far
    // The plain block pos_ is inside of, when it is inside one.
    uint8_t partial_[ke::kStrongMaxBlock] = {};
};

bool MarksStrong(const ArchiveEntry &e) {
    return e.encrypted() && (e.flags & zf::kFlagStrongEncryption) &&
           !(e.flags & zf::kFlagMaskedHeader);
}
size_t StrongHeader(const ArchiveEntry &, const uint8_t *known, size_t knownSize) {
    return ke::StrongHeaderSize(known, knownSize);
}
CipherRefusal StrongRefusal(const CipherData &d) {
    const auto h = ke::ParseStrongHeader(d.header.data(), d.header.size());
    if (!h)
        return {"encryption header damaged", true};
    switch (h->use()) {
        case ke::StrongUse::Password:
            return {};
        case ke::StrongUse::CertificateOnly:
            return {"unsupported strong encryption (certificate-based key)", false};
        case ke::StrongUse::UnknownAlgorithm:
            return {std::string("unsupported strong encryption (") +
                        ke::StrongAlgorithmName(h->algorithm) + ")",
                    false};
        case ke::StrongUse::Malformed:
            break;
    }
    return {"encryption header damaged", true};
}
// The validation data's CRC-32 tells a wrong password (1 in 2^32 passes);
// the content's CRC-32 is the only check of the data.
std::unique_ptr<DataDecipher> OpenStrong(const CipherData &d, std::string_view password) {
    const auto h = ke::ParseStrongHeader(d.header.data(), d.header.size());
    if (!h || h->use() != ke::StrongUse::Password)
        return nullptr;
    const auto stream = ke::OpenStrong(*h, password, d.entry->crc32, d.entry->uncompressedSize);
    if (!stream)
        return nullptr;
    return std::make_unique<StrongDecipher>(*stream, d);
}

// One entry per cipher this reader opens.
const EntryCipher kCiphers[] = {
    {"WinZip AES", MarksAes, AesHeader, AesTrailer, nullptr, true, OpenAes},
    {"strong", MarksStrong, StrongHeader, NoTrailer, StrongRefusal, false, OpenStrong},
    {"traditional", MarksTraditional, TraditionalHeader, NoTrailer, nullptr, false,
     OpenTraditional},
};

}  // namespace

bool ReadCipherHeader(const ArchiveFile &file, const ArchiveEntry &e, const EntryCipher &cipher,
                      uint64_t dataOffset, CipherData &out, std::string &error) {
    out.entry = &e;
    out.file = &file;
    out.header.clear();
    const uint64_t trailer = cipher.trailerSize(e);
    // Each step reads more of a header that records its size, up to what
    // the bytes read so far say; the data's size bounds every step.
    for (size_t need = cipher.headerSize(e, nullptr, 0); need != out.header.size();
         need = cipher.headerSize(e, out.header.data(), out.header.size())) {
        if (need < out.header.size()) {  // 0: the bytes read are no header
            error = "encryption header damaged";
            return false;
        }
        if (need > e.compressedSize || e.compressedSize - need < trailer) {
            error = "encryption header missing";
            return false;
        }
        const size_t have = out.header.size();
        out.header.resize(need);
        if (!file.ReadAt(dataOffset + have, out.header.data() + have, need - have)) {
            error = "encryption header missing";
            return false;
        }
    }
    out.offset = dataOffset + out.header.size();
    out.size = e.compressedSize - out.header.size() - trailer;
    return true;
}

const char *LackingCipher(const ArchiveEntry &e) {
    if (e.method == zf::kMethodAes && !e.aes)
        return "unsupported encryption (method 99 without its AES field)";
    if ((e.flags & zf::kFlagMaskedHeader) ||
        ((e.flags & zf::kFlagStrongEncryption) && !e.encrypted()))
        return "unsupported strong encryption";
    return nullptr;
}

const EntryCipher *CipherOf(const ArchiveEntry &entry) {
    for (const EntryCipher &c : kCiphers)
        if (c.marks(entry))
            return &c;
    return nullptr;
}

}  // namespace kiv::unzip
