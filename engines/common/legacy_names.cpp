/*
 * Turns entry names stored in a legacy code page into UTF-8. The code page number is mapped to an
 * iconv name, the constructor opens one descriptor for it, and each conversion reuses that
 * descriptor. Names that cannot be converted whole are read as code page 437 instead.
 */
#include "engines/common/legacy_names.h"

#include <cerrno>

#include "engines/common/cp437.h"

namespace kiv::engine {

std::string IconvNameOfCodePage(int32_t codePage) {
    if (codePage == kCodePageDefault || codePage == kCodePage437)
        return {};
    if (codePage == 65001)
        return "UTF-8";
    if (codePage == 20866)
        return "KOI8-R";
    if (codePage == 21866)
        return "KOI8-U";
    // The part number is the offset from 28590: 28605 gives ISO-8859-15.
    if (codePage >= 28591 && codePage <= 28606)
        return "ISO-8859-" + std::to_string(codePage - 28590);
    return "CP" + std::to_string(codePage);
}

LegacyNameCodec::LegacyNameCodec(int32_t codePage) : codePage_(codePage) {
    const std::string name = IconvNameOfCodePage(codePage);
    if (name.empty())
        return;
    if (codePage > 0)
        cd_ = iconv_open("UTF-8", name.c_str());
    valid_ = cd_ != reinterpret_cast<iconv_t>(-1);
}

LegacyNameCodec::~LegacyNameCodec() {
    if (cd_ != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd_);
}

std::string LegacyNameCodec::ToUtf8(std::string_view raw) const {
    if (cd_ == reinterpret_cast<iconv_t>(-1) || IsAscii(raw))
        return IsAscii(raw) ? std::string(raw) : Cp437ToUtf8(raw);
    // The descriptor keeps state between calls even though the method is const, so one codec must
    // not convert on two threads at once.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    // Four bytes of UTF-8 per input byte is the most any code page needs.
    std::string out(raw.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(raw.data());
    size_t inLeft = raw.size();
    char *o = out.data();
    size_t outLeft = out.size();
    // The second call flushes characters iconv still holds back; without it a name could lose its
    // last letter.
    if (iconv(cd_, &in, &inLeft, &o, &outLeft) == size_t(-1) ||
        iconv(cd_, nullptr, nullptr, &o, &outLeft) == size_t(-1))
        return Cp437ToUtf8(raw);
    out.resize(out.size() - outLeft);
    if (!IsValidUtf8(out) || out.find('\0') != std::string::npos)
        return Cp437ToUtf8(raw);
    return out;
}

}  // namespace kiv::engine
