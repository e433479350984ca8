#include "engines/unzip/stream_decode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engines/common/zip_format.h"
#include "engines/unzip/inflate_stream.h"
#include "engines/unzip/kivunzip.h"

namespace kiv::unzip {
namespace zf = kiv::zipfmt;

namespace {

constexpr size_t kOutputSize = 256u << 10;

DecodeOutcome Bad(std::string text) {
    return {KIVUNZIP_ERR_MINOR, std::move(text)};
}

}  // namespace

StreamEntryDecoder::StreamEntryDecoder(const ArchiveEntry &entry, ContentSink *out,
                                       StreamUnlock unlock, const std::atomic<bool> *abort,
                                       std::atomic<uint64_t> *produced)
    : entry_(entry),
      out_(out),
      unlock_(std::move(unlock)),
      abort_(abort),
      produced_(produced),
      cipher_(CipherOf(entry)) {
    const uint16_t method = entry.contentMethod();
    if (entry.flags & (zf::kFlagStrongEncryption | zf::kFlagMaskedHeader) ||
        (entry.method == zf::kMethodAes && !entry.aes)) {
        Fail({KIVUNZIP_ERR_UNSUPPORTED, "unsupported encryption"});
        return;
    }
    if (!IsSupportedMethod(method)) {
        Fail({KIVUNZIP_ERR_UNSUPPORTED, std::string("unsupported method ") +
                                            zf::MethodName(method) + " (" + std::to_string(method) +
                                            ")"});
        return;
    }
    headerDone_ = cipher_ == nullptr;
    if (method == zf::kMethodDeflated) {
        decoder_ = MakeStreamInflater();
    } else if (method != zf::kMethodStored) {
        kiv::engine::DecoderParams params;
        // A header without sizes leaves the end to the data (an end marker).
        params.uncompressedSize = entry.uncompressedSize ? entry.uncompressedSize : UINT64_MAX / 2;
        params.flags = entry.flags;
        decoder_ = kiv::engine::MakeStreamDecoder(method, params);
    }
    if (method != zf::kMethodStored && !decoder_)
        Fail({KIVUNZIP_ERR_MEM_MEM, "out of memory"});
    if (decoder_)
        output_.resize(kOutputSize);
}

StreamEntryDecoder::~StreamEntryDecoder() = default;

bool StreamEntryDecoder::Fail(DecodeOutcome outcome) {
    if (!failed_) {
        failed_ = true;
        failure_ = std::move(outcome);
    }
    return false;
}

int StreamEntryDecoder::Data(const uint8_t *data, size_t size) {
    if (abort_ && abort_->load(std::memory_order_relaxed))
        return ECANCELED;
    if (failed_)
        return 0;  // passed over, so that the walk stays in step
    if (!headerDone_ && !Header(data, size))
        return 0;
    if (size > 0)
        Body(data, size, false);
    return stopped_ ? ECANCELED : 0;
}

// Collects the cipher's header (a header that records its size is read in
// steps), then opens the cipher. False while it is not complete.
bool StreamEntryDecoder::Header(const uint8_t *&data, size_t &size) {
    for (;;) {
        const size_t need = cipher_->headerSize(entry_, header_.data(), header_.size());
        if (need < header_.size() || need == 0)
            return Fail(Bad("encryption header damaged"));
        if (need == header_.size())
            break;
        const size_t take = std::min(size, need - header_.size());
        header_.insert(header_.end(), data, data + take);
        data += take;
        size -= take;
        if (header_.size() < need)
            return false;
    }
    CipherData cd;
    cd.entry = &entry_;
    cd.header = header_;
    if (cipher_->refusal) {
        const CipherRefusal no = cipher_->refusal(cd);
        if (!no.text.empty())
            return Fail({no.damaged ? KIVUNZIP_ERR_MINOR : KIVUNZIP_ERR_UNSUPPORTED, no.text});
    }
    int32_t status = KIVUNZIP_ERR_BAD_PASSWORD;
    std::string error = "incorrect password";
    decipher_ = unlock_(*cipher_, cd, status, error);
    if (!decipher_)
        return Fail({status, error});
    headerDone_ = true;
    return true;
}

// Deciphers and decompresses; a cipher's trailer (the last bytes of the
// data) is held back until the data ends.
bool StreamEntryDecoder::Body(const uint8_t *data, size_t size, bool last) {
    if (!decipher_)
        return Decompress(data, size, last);
    const size_t trailer = decipher_->TrailerSize();
    buffer_.clear();
    if (trailer > 0) {
        held_.insert(held_.end(), data, data + size);
        if (held_.size() <= trailer && !last)
            return true;
        const size_t pass =
            last ? held_.size() - std::min(held_.size(), trailer) : held_.size() - trailer;
        buffer_.assign(held_.begin(), held_.begin() + std::ptrdiff_t(pass));
        held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(pass));
    } else {
        buffer_.assign(data, data + size);
    }
    if (!buffer_.empty())
        decipher_->Decrypt(buffer_.data(), buffer_.size());
    return Decompress(buffer_.data(), buffer_.size(), last);
}

bool StreamEntryDecoder::Decompress(const uint8_t *data, size_t size, bool last) {
    if (!decoder_)
        return Emit(data, size);
    size_t at = 0;
    while (!ended_ && (at < size || last)) {
        size_t consumed = 0, made = 0;
        const auto r = decoder_->Decode(data + at, size - at, consumed, output_.data(),
                                        output_.size(), made, last);
        at += consumed;
        if (made > 0 && !Emit(output_.data(), made))
            return false;
        if (r == kiv::engine::StreamDecoder::Result::Error)
            return Fail(Bad(decoder_->error()));
        if (r == kiv::engine::StreamDecoder::Result::End)
            ended_ = true;
        else if (consumed == 0 && made == 0)
            break;  // wants more input (or, after the last, the data ends early)
    }
    return true;
}

bool StreamEntryDecoder::Emit(const uint8_t *data, size_t size) {
    if (size == 0)
        return true;
    // A header that gave sizes bounds the content as it comes.
    if (!(entry_.flags & zf::kFlagDataDescriptor) && entry_.uncompressedSize < content_ + size)
        return Fail(Bad("more data than the declared size"));
    crc_.Update(data, size);
    content_ += size;
    if (produced_)
        produced_->fetch_add(size, std::memory_order_relaxed);
    if (out_)
        if (const int err = out_->Write(data, size)) {
            stopped_ = err == ECANCELED;  // the receiver wants no more: the walk stops
            if (err == ENOSPC || err == EDQUOT)
                return Fail({KIVUNZIP_ERR_DISK_FULL, "disk full", err});
            return Fail({KIVUNZIP_ERR_MINOR, std::string("write error: ") + strerror(err), err});
        }
    return true;
}

DecodeOutcome StreamEntryDecoder::Finish(const ArchiveEntry &e) {
    if (failed_)
        return failure_;
    if (!headerDone_)
        return Bad("encryption header missing");
    Body(nullptr, 0, true);
    if (failed_)
        return failure_;
    if (decoder_ && !ended_)
        return Bad("compressed data ends early");
    if (decipher_ && decipher_->Authenticates()) {
        if (held_.size() != decipher_->TrailerSize())
            return Bad("authentication code missing");
        if (!decipher_->CheckTrailer(held_.data()))
            return Bad("authentication code does not match: the data is damaged or was altered");
    }
    if (content_ != e.uncompressedSize)
        return Bad(content_ < e.uncompressedSize ? "less data than the declared size"
                                                 : "more data than the declared size");
    if (e.hasCrc() && crc_.value() != e.crc32) {
        char text[96];
        const bool traditional = decipher_ && !e.aes;
        snprintf(text, sizeof(text), "bad CRC %s%08x (should be %08x)",
                 traditional ? "or wrong password: CRC " : "", crc_.value(), e.crc32);
        return Bad(text);
    }
    return {};
}

}  // namespace kiv::unzip
