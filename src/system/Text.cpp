/*
 * Parses signed 32-bit integers, matches names against wildcard patterns, checks and converts text
 * encodings, splits text into lines and escapes text into one-line fields, with no state shared
 * between calls. textFileToUtf8 picks its path with isValidUtf8 and otherwise falls back to
 * windows1252ToUtf8, which encodes through appendUtf8. wildcardMatch uses foldAscii for letter
 * case and characterLength to step over whole UTF-8 characters. lineField reads back what
 * escapedForLine writes.
 */
#include "system/Text.h"

#include <cstdint>

namespace mendora {

namespace {

// Value of a hexadecimal digit of either case, or -1, which strToInt32 takes as a refusal.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool strToInt32(std::string_view text, int32_t &value) {
    size_t p = 0;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';

    size_t digits = 0;
    // A lone "0" takes the decimal path, because "0" opens the hex prefix only when an x or X
    // follows it; "0x" skips two prefix characters, and "$", "x" or "X" skip one.
    if (p < text.size() &&
        (text[p] == '$' || text[p] == 'x' || text[p] == 'X' ||
         (text[p] == '0' && p + 1 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X')))) {
        p += text[p] == '0' ? 2 : 1;
        uint64_t v = 0;
        for (; p < text.size(); ++p, ++digits) {
            const int d = hexDigit(text[p]);
            if (d < 0)
                return false;
            v = v * 16 + static_cast<uint64_t>(d);
            // Checked after each digit, so the 64-bit total never exceeds 16 × 0xFFFFFFFF + 15 and
            // cannot wrap.
            if (v > 0xFFFFFFFFu)
                return false;
        }
        if (digits == 0)
            return false;
        uint32_t pattern = static_cast<uint32_t>(v);
        // Hex is a bit pattern: "$FFFFFFFF" gives -1, and "-$1" also gives -1 through
        // two's-complement negation of the unsigned value.
        if (negative)
            pattern = 0u - pattern;
        value = static_cast<int32_t>(pattern);
        return true;
    }

    uint64_t v = 0;
    // The negative limit is one larger. For "-2147483648", v reaches 2147483648, and 0u -
    // 2147483648u is 0x80000000, which casts to INT32_MIN. "2147483648" without a sign fails.
    const uint64_t limit = negative ? 2147483648u : 2147483647u;
    for (; p < text.size(); ++p, ++digits) {
        if (text[p] < '0' || text[p] > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(text[p] - '0');
        if (v > limit)
            return false;
    }
    if (digits == 0)
        return false;
    value =
        static_cast<int32_t>(negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v));
    return true;
}

namespace {

// Code points of 0x80..0x9F in Windows-1252; the rest of the high half is Latin-1.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one, two or three bytes. Three bytes is the widest form it produces, so callers pass only
// code points below 0x10000.
void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

namespace {

char foldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Bytes of the UTF-8 character that starts at `at` (1 for a stray byte).
std::size_t characterLength(std::string_view s, std::size_t at) {
    // Counts the lead byte and each continuation byte (10xxxxxx) after it, so a stray byte still
    // advances by one.
    std::size_t n = 1;
    while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

} // namespace

bool wildcardMatch(std::string_view name, std::string_view pattern) {
    // Greedy match with one backtracking point, the last "*": linear for
    // the patterns we use, never exponential.
    std::size_t n = 0, p = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    // For "ab.txt" against "*.txt", the star records n=0. The "." then fails on "a" and on "b",
    // and each failure moves resumeAt on by one character. At n=2 the "." lines up, and the rest
    // matches byte for byte.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            // A "?" consumes a whole UTF-8 character, while literal pattern bytes are compared one
            // byte at a time.
            n += characterLength(name, n);
        } else if (p < pattern.size() && foldAscii(pattern[p]) == foldAscii(name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            resumeAt += characterLength(name, resumeAt);
            n = resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool isValidUtf8(std::string_view bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p++;
        if (b < 0x80)
            continue;
        int more;
        char32_t c;
        // Lead bytes 0xC0, 0xC1 and 0xF5..0xFF fall to the rejecting branch. Since 0xC0 and 0xC1
        // could only start overlong two-byte forms, one-byte tails need no overlong check below.
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3F);
        }
        p += more;
        // Overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogates are
        // refused once the value is assembled.
        if ((more == 2 && c < 0x800) || (more == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
            (c >= 0xD800 && c <= 0xDFFF))
            return false;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string textFileToUtf8(std::string_view bytes) {
    if (!isValidUtf8(bytes))
        return windows1252ToUtf8(bytes);
    // A byte-order mark is dropped only on the UTF-8 path; on the Windows-1252 path, any such
    // bytes become ordinary characters.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    return std::string(bytes);
}

std::vector<std::string> textLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // For "a\r\nb\rc\n", the lines are "a", "b" and "c". The CR LF pair is skipped as one
        // break, and the final LF leaves start at the end, so no empty line follows. Empty text
        // gives no lines.
        const std::size_t cut = text.find_first_of("\r\n", start);
        if (cut == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, cut - start));
        start = cut + (text[cut] == '\r' && cut + 1 < text.size() && text[cut + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string escapedForLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\n':
            line += "\\n";
            break;
        default:
            line += c;
        }
    }
    return line;
}

// A backslash at the very end is kept as it is. Any escape other than t, r or n yields the
// following character itself, so a doubled backslash reads back as one.
std::string lineField(std::string_view escaped) {
    std::string text;
    text.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\' || i + 1 == escaped.size()) {
            text += escaped[i];
            continue;
        }
        switch (escaped[++i]) {
        case 't':
            text += '\t';
            break;
        case 'r':
            text += '\r';
            break;
        case 'n':
            text += '\n';
            break;
        default:
            text += escaped[i];
        }
    }
    return text;
}

} // namespace mendora
