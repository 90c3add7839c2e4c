/*
 * Checks, trims, encodes, cuts and formats UTF-8 texts. ICU macros walk the bytes one code point
 * at a time, and a negative code point marks a malformed sequence. encodeEmoji() and substring()
 * first repair malformed input, whereas the two decoders check their result and hand back the
 * original text if it is not UTF-8. Failures are reported by value: false, an empty or unchanged
 * text, or an absent optional.
 */
#include "app/common/TextFunctions.hpp"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvanta {

namespace {

// The address pattern, in ICU syntax, matched against the whole text with case ignored.
constexpr const char* kEmailPattern =
    R"re((?:[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))re";

// Compiled once; a pattern is immutable and may be shared, each call makes its own matcher.
const icu::RegexPattern* emailPattern() {
    // A pattern that fails to compile is stored as null and not tried again; isValidEmail() then
    // answers false for every text.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(kEmailPattern), UREGEX_CASE_INSENSITIVE, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    return pattern.get();
}

bool isWhiteSpaceOrLineBreak(UChar32 c) {
    // A malformed sequence is not white space, so trimming stops at it and keeps its bytes.
    if (c < 0) return false;
    // These are control characters, which Unicode does not class as separators, so the category
    // test below would miss them. The ordinary space and the no-break space are caught by that
    // test.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// "%" must stay out of this set. It is then encoded as "%25", which lets decodeEmoji() tell a
// literal percent sign from an escape.
bool isUnreserved(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
        case '(': case ')': case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isValidUtf8(const std::string& bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    // ICU's macros index with 32 bits. A text of 2^32 + 5 bytes would be cut to a length of 5 and
    // only its start checked, so a size that does not survive the cast is refused.
    if (static_cast<std::size_t>(length) != bytes.size()) return false;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// Invalid sequences become U+FFFD.
std::string repairedUtf8(const std::string& bytes) {
    if (isValidUtf8(bytes)) return bytes;
    std::string out;
    icu::UnicodeString::fromUTF8(bytes).toUTF8String(out);
    return out;
}

std::optional<std::int64_t> parseInt64(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars accepts a leading minus but no plus, so the plus is skipped by hand. The
    // digit test after it rejects "+" and "+-5", which would otherwise be read as -5.
    if (begin != end && *begin == '+') {  // an explicit plus sign is a number too
        ++begin;
        if (begin == end || *begin < '0' || *begin > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // ptr must reach the end, so "12a" is refused along with an empty text and a number beyond 64
    // bits.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

bool isValidEmail(const std::string& text) {
    const auto* pattern = emailPattern();
    if (!pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so the string must live as long as the
    // matcher.
    auto input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) return false;
    bool matched = matcher->matches(status);
    // A text too long for the matcher's backtracking is no address.
    return U_SUCCESS(status) && matched;
}

// Moves two byte offsets inward, one whole code point at a time, so a multi-byte character is
// never split. For " \tHi\n" start becomes 2 and end 4, which leaves "Hi". A text of white space
// alone brings start to the end, and the result is empty.
std::string trimmed(const std::string& text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!isWhiteSpaceOrLineBreak(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        // U8_PREV moves the index it is given, so it works on a copy; end follows only once the
        // character proves to be white space.
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (!isWhiteSpaceOrLineBreak(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isEmpty(const std::string& text) { return trimmed(text).empty(); }

std::string encodeEmoji(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned, which keeps c >> 4 between 0 and 15 as an index into kHex.
    // "é" is the bytes C3 A9 and becomes "%C3%A9".
    for (unsigned char c : repairedUtf8(text)) {
        if (isUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string decodeEmoji(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: in "%4" i + 2 equals the size, so the whole text is returned as
        // it came. "%41" passes and gives 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= text.size()) return text;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return text;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the "%". Other characters, "+"
        // included, are copied as they are.
        i += 2;
    }
    return isValidUtf8(out) ? out : text;
}

std::optional<std::string> uniqueChatId(const std::string& senderId, const std::string& receiverId, bool forGroup) {
    // A group id is returned before any parsing, so it need not be a number.
    if (forGroup) return receiverId;
    auto sender = parseInt64(senderId);
    auto receiver = parseInt64(receiverId);
    if (!sender || !receiver) return std::nullopt;
    // The numbers decide the order but the original texts are joined. For "10" and "9" both sides
    // get "9_10", where comparing the texts would have put "10" first.
    if (*sender < *receiver) return senderId + "_" + receiverId;
    return receiverId + "_" + senderId;
}

bool passWordNotMatch(const std::string& /*text*/, const std::string& first, const std::string& second) {
    return first == second;
}

// Walks the character boundaries and notes the UTF-16 offsets at positions `from` and `to`. For
// "hello" with 1 and 3 these are 1 and 3, giving "el". A letter followed by a combining accent
// counts as one character.
std::string substring(const std::string& text, long from, long to) {
    if (from < 0 || to < from) return "";
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return "";
    auto unicode = icu::UnicodeString::fromUTF8(repairedUtf8(text));
    characters->setText(unicode);
    // Boundaries in UTF-16 units; boundary k starts character k.
    int32_t start = -1;
    // Starting at the full length covers a `to` beyond the last character, which the loop never
    // reaches.
    int32_t end = unicode.length();
    long position = 0;
    for (int32_t boundary = characters->first(); boundary != icu::BreakIterator::DONE;
         boundary = characters->next(), ++position) {
        // The last boundary is the end of the text and starts no character, so it can't become the
        // start.
        if (position == from && boundary < unicode.length()) start = boundary;
        if (position == to) {
            end = boundary;
            break;
        }
    }
    if (start < 0) return "";
    std::string out;
    unicode.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

std::string base64Decoded(const std::string& text) {
    std::vector<int> sextets;
    std::size_t padding = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else {
            continue;  // outside the alphabet: skipped
        }
        // "=" may only close the text, so a letter after it means this is not Base64.
        if (padding > 0) return text;  // data after the padding
        sextets.push_back(v);
    }
    std::size_t total = sextets.size() + padding;
    // Padding counts towards the groups of four, so "SGk" without its "=" is returned unchanged.
    if (total % 4 != 0 || padding > 2 || (padding > 0 && sextets.size() % 4 == 0)) return text;
    std::string out;
    std::size_t i = 0;
    for (; i + 4 <= sextets.size(); i += 4) {
        // Four 6-bit values make 24 bits, which are then taken out as three bytes, highest first.
        std::uint32_t n = (sextets[i] << 18) | (sextets[i + 1] << 12) | (sextets[i + 2] << 6) | sextets[i + 3];
        out += static_cast<char>(n >> 16);
        out += static_cast<char>((n >> 8) & 0xFF);
        out += static_cast<char>(n & 0xFF);
    }
    std::size_t rest = sextets.size() - i;
    if (rest == 2) {
        // Two values carry 12 bits, of which 8 are used: "QQ==" gives 16 and 16, and (16 << 2) |
        // (16 >> 4) is 65, the letter A.
        out += static_cast<char>((sextets[i] << 2) | (sextets[i + 1] >> 4));
    } else if (rest == 3) {
        // Three values carry 18 bits, and the lowest two are dropped. "SGk=" gives 18, 6 and 36,
        // so n is 74148 and the bytes are 72 and 105, "Hi".
        std::uint32_t n = (sextets[i] << 12) | (sextets[i + 1] << 6) | sextets[i + 2];
        out += static_cast<char>(n >> 10);
        out += static_cast<char>((n >> 2) & 0xFF);
    } else if (rest == 1) {
        return text;
    }
    return isValidUtf8(out) ? out : text;
}

std::string decimalText(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // 13 is written as "13" and gets ".0". A point or an exponent leaves the text alone, and the
    // "n" keeps "nan" and "inf" from getting the suffix.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

}  // namespace norvanta
