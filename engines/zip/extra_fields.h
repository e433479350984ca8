// Extra fields of central headers that the zip engine rewrites.
#pragma once

#include <cstdint>
#include <string>

namespace kiv::zipengine {

// The extra fields without those of one id. A field cut short ends the list.
std::string RemoveExtra(const std::string &extra, uint16_t id);

// The extra fields made to fit the 16-bit length of a header. The ZIP64 field
// (the sizes and offset readers need) and the Unicode path (the entry's real
// name) go first; the other fields follow in order, each only while it fits.
// A header written with a longer field list would be corrupt.
std::string FitExtra(const std::string &extra);

}  // namespace kiv::zipengine
