/*
 * Matches a whole name against a pattern after turning both into code points, with ASCII capitals
 * folded when case is ignored. WildcardMatch rewrites "*.*" components if asked, then compares a
 * plain pattern character by character; any other goes through Compile into tokens, each of which
 * advances a row of reachable name positions. Pattern and name pass through the same NextChar and
 * Fold, so equal bytes give equal values on both sides.
 */
#include "engines/common/wildcard.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engines/common/split.h"

namespace kiv::engine {
namespace {

// Decodes one UTF-8 sequence at text[pos]; malformed bytes count as one
// character each, so any byte string can be matched.
uint32_t NextChar(std::string_view text, size_t &pos) {
    const auto b0 = uint8_t(text[pos]);
    // Checks the bound first, so a sequence cut off by the end of the text counts as malformed and
    // is not read past.
    auto cont = [&](size_t i) {
        return pos + i < text.size() && (uint8_t(text[pos + i]) & 0xC0) == 0x80;
    };
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    // Stays 0 for a stray continuation byte or a lead byte of 0xF8 and above, which then take the
    // malformed path.
    size_t len = 0;
    uint32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    }
    for (size_t i = 1; i < len; ++i) {
        if (!cont(i)) {
            len = 0;
            break;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 x 64 + 0x29 =
        // 0xE9.
        cp = (cp << 6) | (uint8_t(text[pos + i]) & 0x3F);
    }
    if (len == 0) {
        // Only the first byte is consumed, so decoding resumes at the very next one.
        ++pos;
        return 0x110000u + b0;  // outside Unicode: matches only itself
    }
    pos += len;
    return cp;
}

uint32_t Fold(uint32_t c, bool caseSensitive) {
    if (!caseSensitive && c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    return c;
}

enum class Kind { Literal, Any, Star, Set };

struct Token {
    explicit Token(Kind k) : kind(k) {}
    Kind kind;
    uint32_t ch = 0;
    bool negated = false;
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
};

// Every token except Star stands for exactly one character. Neighbouring stars collapse into one,
// since a second would match nothing more and cost another pass.
std::vector<Token> Compile(std::string_view pattern, bool caseSensitive) {
    std::vector<Token> tokens;
    size_t pos = 0;
    while (pos < pattern.size()) {
        const char c = pattern[pos];
        if (c == '*') {
            ++pos;
            if (tokens.empty() || tokens.back().kind != Kind::Star)
                tokens.emplace_back(Kind::Star);
            continue;
        }
        if (c == '?') {
            ++pos;
            tokens.emplace_back(Kind::Any);
            continue;
        }
        if (c == '[') {
            // Find the closing bracket; without one the '[' is literal.
            size_t p = pos + 1;
            bool negated = false;
            if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
                negated = true;
                ++p;
            }
            // A ']' in first place is stepped over before the search: "[]a]" is the set of ']' and
            // 'a', while "[]" finds no close and its '[' becomes a literal.
            size_t close = p;
            if (close < pattern.size() && pattern[close] == ']')
                ++close;
            while (close < pattern.size() && pattern[close] != ']') ++close;
            if (close < pattern.size()) {
                Token t(Kind::Set);
                t.negated = negated;
                std::string_view body = pattern.substr(p, close - p);
                size_t q = 0;
                while (q < body.size()) {
                    uint32_t lo = Fold(NextChar(body, q), caseSensitive);
                    uint32_t hi = lo;
                    // A '-' forms a range only when something follows it in the body; in "[a-]" it
                    // is a member of its own.
                    if (q + 1 < body.size() && body[q] == '-') {
                        ++q;
                        hi = Fold(NextChar(body, q), caseSensitive);
                    }
                    // Reversed ends are swapped, so [9-0] holds the same digits as [0-9].
                    if (lo > hi)
                        std::swap(lo, hi);
                    t.ranges.emplace_back(lo, hi);
                }
                tokens.push_back(std::move(t));
                pos = close + 1;
                continue;
            }
        }
        Token t(Kind::Literal);
        t.ch = Fold(NextChar(pattern, pos), caseSensitive);
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool SetMatches(const Token &t, uint32_t c, bool caseSensitive) {
    bool in = false;
    for (const auto &[lo, hi] : t.ranges) {
        if (c >= lo && c <= hi) {
            in = true;
            break;
        }
        // Case-insensitive ranges such as [A-Z] also hold the other case.
        if (!caseSensitive && c >= 'a' && c <= 'z') {
            // Compile has folded the ends already, so [A-Z] is stored as a-z. This test counts for
            // ranges between non-letters: [@-_] spans the capitals, so with case ignored it
            // accepts b through B.
            const uint32_t upper = c - ('a' - 'A');
            if (upper >= lo && upper <= hi) {
                in = true;
                break;
            }
        }
    }
    // Inverts the result for a negated set. That would let [!a] accept '/', so the caller tests
    // the slash separately.
    return in != t.negated;
}

std::string ExpandStarDotStar(std::string_view pattern) {
    std::string out;
    bool first = true;
    for (std::string_view part : SplitAt(pattern, '/')) {
        if (!first)
            out.push_back('/');
        first = false;
        out.append(part == "*.*" ? std::string_view("*") : part);
    }
    return out;
}

}  // namespace

bool HasWildcards(std::string_view pattern) {
    return pattern.find_first_of("*?[") != std::string_view::npos;
}

bool WildcardMatch(std::string_view patternIn, std::string_view name,
                   const WildcardOptions &options) {
    // Declared at function level because `pattern` may view it until the end.
    std::string expanded;
    std::string_view pattern = patternIn;
    if (options.starDotStarMatchesAll && pattern.find("*.*") != std::string_view::npos) {
        expanded = ExpandStarDotStar(pattern);
        pattern = expanded;
    }
    const bool cs = options.caseSensitive;
    std::vector<uint32_t> chars;
    chars.reserve(name.size());
    for (size_t pos = 0; pos < name.size();) chars.push_back(Fold(NextChar(name, pos), cs));

    if (!HasWildcards(pattern)) {
        size_t pos = 0;
        size_t i = 0;
        while (pos < pattern.size()) {
            // The length test comes first, so a name shorter than the pattern fails here; the
            // comparison after the loop rejects a longer one.
            if (i >= chars.size() || chars[i] != Fold(NextChar(pattern, pos), cs))
                return false;
            ++i;
        }
        return i == chars.size();
    }

    // Dynamic programming over (token, character): row[j] says whether the
    // tokens so far match the first j characters. O(tokens x chars) time,
    // O(chars) memory, no backtracking blow-up on hostile names.
    const std::vector<Token> tokens = Compile(pattern, cs);
    const size_t n = chars.size();
    std::vector<char> row(n + 1, 0), next(n + 1, 0);
    // Before any token, only the empty prefix is matched.
    row[0] = 1;
    for (const Token &t : tokens) {
        std::fill(next.begin(), next.end(), 0);
        if (t.kind == Kind::Star) {
            // A star keeps each reached position and spreads it to the right. A '/' stops the
            // spread only after its own position is marked, so the star may end before the slash
            // but not pass it: "a*" on "ab/c" reaches positions 1 and 2, not 4, and fails.
            bool reach = false;
            for (size_t j = 0; j <= n; ++j) {
                if (row[j])
                    reach = true;
                next[j] = reach;
                if (j < n && !options.starCrossesSlash && chars[j] == '/')
                    reach = false;
            }
        } else {
            for (size_t j = 0; j < n; ++j) {
                if (!row[j])
                    continue;
                const uint32_t c = chars[j];
                bool ok = false;
                switch (t.kind) {
                    case Kind::Literal:
                        // A '/' written in the pattern matches a '/' whatever starCrossesSlash
                        // says.
                        ok = c == t.ch;
                        break;
                    case Kind::Any:
                        ok = options.starCrossesSlash || c != '/';
                        break;
                    case Kind::Set:
                        ok = SetMatches(t, c, cs) && (options.starCrossesSlash || c != '/');
                        break;
                    case Kind::Star:
                        break;
                }
                if (ok)
                    next[j + 1] = 1;
            }
        }
        // The old row becomes the next buffer, which is why each round begins by clearing it.
        row.swap(next);
    }
    // Position n must be reached: a match of just the start of the name is not enough.
    return row[n] != 0;
}

}  // namespace kiv::engine
