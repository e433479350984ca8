#pragma once
// Splitting a text at a separator (entry paths at '/', pattern lists at
// '|'): one implementation for both engines.
#include <string_view>
#include <vector>

namespace kiv::engine {

// Every part between separators, empty ones included: "a//b/" gives "a",
// "", "b" and "". The parts view `text`.
inline std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace kiv::engine
