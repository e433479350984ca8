/*
 * Edits extra blocks by cutting them into whole fields, each a 4-byte head (id, then data length)
 * plus its data, and joining the wanted ones again. Bytes after the last whole field are lost in a
 * rebuild.
 */
#include "engines/zip/extra_fields.h"

#include <vector>

#include "engines/common/zip_format.h"

namespace kiv::zipengine {
namespace zf = kiv::zipfmt;

namespace {

// The whole fields of an extra block, in order; a field cut short ends it.
std::vector<std::string> Fields(const std::string &extra) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        auto *p = reinterpret_cast<const uint8_t *>(extra.data() + pos);
        const size_t len = zf::Get16(p + 2);
        // A field claiming 8 data bytes in a 10-byte block needs 12, so the list stops before it.
        if (pos + 4 + len > extra.size())
            break;
        fields.push_back(extra.substr(pos, 4 + len));
        pos += 4 + len;
    }
    return fields;
}

uint16_t IdOf(const std::string &field) {
    return zf::Get16(reinterpret_cast<const uint8_t *>(field.data()));
}

}  // namespace

// Drops every field with this id, not just the first.
std::string RemoveExtra(const std::string &extra, uint16_t id) {
    std::string out;
    for (const std::string &field : Fields(extra))
        if (IdOf(field) != id)
            out += field;
    return out;
}

std::string FitExtra(const std::string &extra) {
    constexpr size_t kLimit = 0xFFFF;
    // A block that fits is returned untouched, even with a cut-short tail.
    if (extra.size() <= kLimit)
        return extra;
    const std::vector<std::string> fields = Fields(extra);
    std::string out;
    for (const std::string &field : fields) {
        const uint16_t id = IdOf(field);
        if ((id == zf::kExtraZip64 || id == zf::kExtraUnicodePath) &&
            out.size() + field.size() <= kLimit)
            out += field;
    }
    // A field too big is passed over, not a stop: at 65,530 bytes a 10-byte field is left out, yet
    // a later 5-byte one still fits.
    for (const std::string &field : fields) {
        const uint16_t id = IdOf(field);
        if (id != zf::kExtraZip64 && id != zf::kExtraUnicodePath &&
            out.size() + field.size() <= kLimit)
            out += field;
    }
    return out;
}

}  // namespace kiv::zipengine
