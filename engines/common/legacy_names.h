#pragma once
// Entry names without the UTF-8 flag are in the code page of the machine
// that wrote them. CP437 is the default (every byte has a meaning there, so
// no name is lost); a host that knows better names another code page, such
// as 866 or 1251 for Cyrillic or 932 for Japanese names from Windows.
#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::engine {

constexpr int32_t kCodePageDefault = 0;  // CP437
constexpr int32_t kCodePage437 = 437;

class LegacyNameCodec {
  public:
    // 0 or 437: CP437. Other numbers are Windows code page numbers (850, 866,
    // 932, 936, 949, 950, 1250-1258, 20866 KOI8-R, 28591-28606 ISO 8859,
    // 65001 UTF-8, ...), converted through iconv.
    explicit LegacyNameCodec(int32_t codePage = kCodePageDefault);
    ~LegacyNameCodec();
    LegacyNameCodec(const LegacyNameCodec &) = delete;
    LegacyNameCodec &operator=(const LegacyNameCodec &) = delete;

    // False when the system's iconv does not know the code page.
    bool valid() const { return valid_; }
    int32_t codePage() const { return codePage_; }

    // The UTF-8 form of a name. A name with bytes the code page does not
    // define falls back to CP437 as a whole, so it still reads and extracts.
    // One object serves one thread at a time (iconv keeps state).
    std::string ToUtf8(std::string_view raw) const;

  private:
    int32_t codePage_;
    bool valid_ = true;
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// The iconv name of a code page number ("CP866", "KOI8-R", ...); empty for
// CP437, which needs no iconv.
std::string IconvNameOfCodePage(int32_t codePage);

}  // namespace kiv::engine
