#pragma once
// The one file-name pattern matcher of the engines.
//   *      any run of characters (across '/' only when starCrossesSlash)
//   ?      one character (a whole UTF-8 sequence; never '/' unless starCrossesSlash)
//   [...]  one character of the set: ranges a-z, negation with a leading ! or ^,
//          a ']' right after the opening (or after the negation) is literal
// Case-insensitive matching folds ASCII letters. A pattern without any of
// the wildcard characters is compared as a plain name.
#include <string_view>

namespace kiv::engine {

struct WildcardOptions {
    bool caseSensitive = true;
    bool starCrossesSlash = true;
    // Zip side: a path component that is exactly "*.*" matches every name,
    // with or without a dot.
    bool starDotStarMatchesAll = false;
};

bool WildcardMatch(std::string_view pattern, std::string_view name,
                   const WildcardOptions &options = {});

// True when the pattern holds a *, ? or [ (it is not a plain name).
bool HasWildcards(std::string_view pattern);

}  // namespace kiv::engine
