#include "engines/zip/entry_data.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "engines/common/crc32.h"
#include "engines/common/fd.h"
#include "engines/common/zip_format.h"
#include "engines/zip/encoders/method_encoder.h"

namespace kiv::zipengine {

bool LooksLikeText(const uint8_t *data, size_t size) {
    size = std::min<size_t>(size, 64 * 1024);
    size_t odd = 0;
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (c == 0)
            return false;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\b' && c != 27)
            ++odd;
    }
    return odd * 100 <= size;
}

void LineEndConverter::Convert(const uint8_t *data, size_t size, std::string &out) {
    if (mode_ == LineEnds::Keep) {
        out.append(reinterpret_cast<const char *>(data), size);
        return;
    }
    out.reserve(out.size() + size + size / 16);
    for (size_t i = 0; i < size; ++i) {
        uint8_t c = data[i];
        if (mode_ == LineEnds::CrlfToLf) {
            if (pendingCr_) {
                pendingCr_ = false;
                if (c == '\n') {
                    out.push_back('\n');
                    continue;
                }
                out.push_back('\r');
            }
            if (c == '\r')
                pendingCr_ = true;
            else
                out.push_back(char(c));
        } else {
            if (c == '\n' && !lastWasCr_)
                out.push_back('\r');
            out.push_back(char(c));
            lastWasCr_ = c == '\r';
        }
    }
}

void LineEndConverter::Finish(std::string &out) {
    if (pendingCr_)
        out.push_back('\r');
    pendingCr_ = false;
}

WholeFileResult CompressWholeFile(const std::string &path, uint64_t expectedSize, uint16_t method,
                                  int level, LineEnds lineEnds) {
    WholeFileResult r;
    kiv::engine::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        r.error = errno;
        r.vanished = errno == ENOENT;
        return r;
    }
    std::string raw(size_t(expectedSize), '\0');
    size_t got = 0;
    while (got < raw.size()) {
        ssize_t n = read(fd.get(), raw.data() + got, raw.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            r.error = errno;
            return r;
        }
        if (n == 0)
            break;  // the file shrank: take what is there
        got += size_t(n);
    }
    fd.Reset();
    raw.resize(got);
    const auto *bytes = reinterpret_cast<const uint8_t *>(raw.data());
    r.text = LooksLikeText(bytes, raw.size());
    if (lineEnds != LineEnds::Keep && r.text) {
        std::string converted;
        LineEndConverter conv(lineEnds);
        conv.Convert(bytes, raw.size(), converted);
        conv.Finish(converted);
        raw.swap(converted);
        bytes = reinterpret_cast<const uint8_t *>(raw.data());
    }
    r.size = raw.size();
    r.crc = kiv::engine::Crc32(0, raw.data(), raw.size());
    if (level > 0 && !raw.empty() && HasMethodEncoder(method)) {
        EncoderParams params;
        params.level = level;
        params.contentSize = raw.size();
        std::unique_ptr<MethodEncoder> encoder = MakeMethodEncoder(method, params);
        std::string out;
        if (!encoder->Encode(bytes, raw.size(), true, out))
            throw std::runtime_error(encoder->error());
        // Kept only when it is smaller than the content.
        if (out.size() < raw.size()) {
            r.data.swap(out);
            r.method = method;
            return r;
        }
    } else if (level > 0 && !raw.empty() && method == kiv::zipfmt::kMethodDeflated) {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)> c(
            libdeflate_alloc_compressor(level), libdeflate_free_compressor);
        if (!c)
            throw std::bad_alloc();
        std::string out(raw.size(), '\0');
        // Output must be smaller than the input to be worth keeping.
        size_t n = libdeflate_deflate_compress(c.get(), raw.data(), raw.size(), out.data(),
                                               raw.size() - 1);
        if (n > 0) {
            out.resize(n);
            r.data.swap(out);
            r.method = kiv::zipfmt::kMethodDeflated;
            return r;
        }
    }
    r.method = kiv::zipfmt::kMethodStored;
    r.data.swap(raw);
    return r;
}

}  // namespace kiv::zipengine
