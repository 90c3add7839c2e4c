// checkWireJson: a check of wire JSON that builds no tree.
#include "platform/database/WireJson.hpp"

#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace platform::database::detail {

namespace {

// A recursive-descent check of JSON text, depth-limited (so the recursion is bounded), that
// accepts what the JSON library's parser accepts.
class Checker {
public:
    Checker(std::string_view text, WireOutline* outline) : t_(text), outline_(outline) {}

    bool run(std::string& error) {
        if (t_.size() > kMaxWireBytes) {
            error = "a document larger than " + std::to_string(kMaxWireBytes) + " bytes";
            return false;
        }
        if (t_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // a byte-order mark, as the parser allows
        skipSpace();
        // value() consumes exactly one value, so only white space may remain after it: `1 2` stops
        // at the 2 and is refused.
        bool ok = value(0, 0, kTop) && (skipSpace(), i_ == t_.size());
        if (!ok) error = tooDeep_ ? "a document nested deeper than " + std::to_string(kMaxWireDepth) + " levels"
                                  : "not valid JSON in UTF-8";
        return ok;
    }

private:
    // Stands for "no enclosing member", and is also passed down where the enclosing member is not
    // recorded.
    static constexpr std::size_t kTop = std::string_view::npos;
    // Members are noted for the top-level object and the objects directly in it.
    static constexpr int kOutlinedLevels = 2;

    // The end of the text and a real NUL byte look alike here. Neither can begin a value or
    // continue a number, so both end in refusal without a separate end test in the callers.
    char at() const { return i_ < t_.size() ? t_[i_] : '\0'; }
    bool take(char c) {
        if (i_ >= t_.size() || t_[i_] != c) return false;
        ++i_;
        return true;
    }
    void skipSpace() {
        while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
    }

    // `depth` counts real nesting for the limit, while `level` only decides whether members are
    // recorded; arrays raise the two by different amounts. An empty or cut-off text falls to
    // number(), which fails for want of a digit.
    bool value(int depth, int level, std::size_t parent) {
        switch (at()) {
        case '{':
            return object(depth + 1, level, parent);
        case '[':
            return array(depth + 1, level);
        case '"':
            return string(nullptr);
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool enter(int depth) {
        // The flag stays set while the recursion unwinds, so run() can tell excessive depth from
        // bad syntax. 64 nested brackets pass and the 65th is refused.
        if (depth > kMaxWireDepth) tooDeep_ = true;
        return !tooDeep_;
    }

    bool object(int depth, int level, std::size_t parent) {
        if (!enter(depth)) return false;
        ++i_;
        skipSpace();
        if (take('}')) return true;
        const bool outlined = outline_ && level < kOutlinedLevels;
        while (true) {
            skipSpace();
            std::string_view key;
            if (at() != '"' || !string(outlined ? &key : nullptr)) return false;
            skipSpace();
            if (!take(':')) return false;
            skipSpace();
            const std::size_t start = i_;
            std::size_t index = kTop;
            if (outlined) {
                // The member is added before its value is read, so it precedes its own children
                // and they can name it as parent. In {"a":{"b":1}}, "a" gets index 0 and "b" index
                // 1 with parent 0.
                index = outline_->members.size();
                outline_->members.push_back(WireMember{key, {}, parent});
            }
            if (!value(depth, level + 1, index)) return false;
            // The member is reached by index because nested members may have made the vector
            // reallocate, which would leave a reference dangling. The slice starts after the space
            // that follows the colon and ends before any trailing space.
            if (outlined) outline_->members[index].value = t_.substr(start, i_ - start);
            skipSpace();
            // After a comma the loop demands another key, so {"a":1,} is refused; the empty object
            // was already dealt with above.
            if (take(',')) continue;
            return take('}');
        }
    }

    bool array(int depth, int level) {
        if (!enter(depth)) return false;
        ++i_;
        skipSpace();
        if (take(']')) return true;
        while (true) {
            skipSpace();
            // Objects inside arrays are not outlined.
            if (!value(depth, level + kOutlinedLevels, kTop)) return false;
            skipSpace();
            if (take(',')) continue;
            return take(']');
        }
    }

    bool literal(std::string_view word) {
        // Only the word itself is matched. In `truex` the x is left over, and the caller refuses
        // it when it expects a comma, a bracket or the end.
        if (t_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const std::size_t start = i_;
        take('-');
        std::size_t integerDigits = 0;
        // A leading zero ends the integer part, so in `01` the 1 is left for the caller to refuse.
        if (take('0')) {
            integerDigits = 1;
        } else {
            if (!digit(at()) ) return false;
            while (digit(at())) ++i_, ++integerDigits;
        }
        bool plainInteger = true;
        if (take('.')) {
            plainInteger = false;
            if (!digit(at())) return false;
            while (digit(at())) ++i_;
        }
        long exponent = 0;
        if (at() == 'e' || at() == 'E') {
            plainInteger = false;
            ++i_;
            bool negative = at() == '-';
            if (at() == '+' || at() == '-') ++i_;
            if (!digit(at())) return false;
            while (digit(at())) {
                // Growth stops once the value has six digits, which keeps a very long exponent
                // from overflowing; 1e9999999 is held as 999999, still far beyond the limit tested
                // below.
                if (exponent < 100000) exponent = exponent * 10 + (at() - '0');
                ++i_;
            }
            if (negative) exponent = -exponent;
        }
        // The parser refuses a number too large for a double; one that plainly fits is not
        // converted here.
        if (plainInteger && integerDigits < 19) return true;
        // The value is below ten to the power of digits plus exponent, so a sum under 300 surely
        // fits a double. 1e400 gives 401 and goes on to the real conversion, which yields infinity
        // and a refusal.
        if (static_cast<long>(integerDigits) + exponent < 300) return true;
        // strtod needs a terminated string, which a view into the text is not, hence the copy.
        const std::string token(t_.substr(start, i_ - start));
        return std::isfinite(std::strtod(token.c_str(), nullptr));
    }

    static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return c >= low && c <= high;
    }
    // A UTF-8 sequence starting at i_ (its first byte at least 0x80), as the parser checks it.
    bool utf8() {
        // Positions past the end read as 0, which is no continuation byte, so a sequence cut off
        // by the end of the text fails.
        auto byte = [&](std::size_t k) -> unsigned char { return i_ + k < t_.size() ? static_cast<unsigned char>(t_[i_ + k]) : 0; };
        const unsigned char c = byte(0);
        std::size_t length = 0;
        bool ok = false;
        // 0xC0 and 0xC1 match no branch because they could only begin overlong forms. The narrower
        // second-byte ranges after 0xE0 and 0xF0 shut out overlong forms too.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            ok = continuation(byte(1));
        } else if (c == 0xE0) {
            length = 3;
            ok = continuation(byte(1), 0xA0) && continuation(byte(2));
        } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
            length = 3;
            ok = continuation(byte(1)) && continuation(byte(2));
        } else if (c == 0xED) {
            // A second byte above 0x9F would encode a surrogate, U+D800 to U+DFFF, which UTF-8
            // does not allow.
            length = 3;
            ok = continuation(byte(1), 0x80, 0x9F) && continuation(byte(2));
        } else if (c == 0xF0) {
            length = 4;
            ok = continuation(byte(1), 0x90) && continuation(byte(2)) && continuation(byte(3));
        } else if (c >= 0xF1 && c <= 0xF3) {
            length = 4;
            ok = continuation(byte(1)) && continuation(byte(2)) && continuation(byte(3));
        } else if (c == 0xF4) {
            // A second byte above 0x8F would go past U+10FFFF, the last code point.
            length = 4;
            ok = continuation(byte(1), 0x80, 0x8F) && continuation(byte(2)) && continuation(byte(3));
        }
        if (ok) i_ += length;
        return ok;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // "\uXXXX" at i_: its code unit, or -1.
    int unicodeEscape() {
        // `i_` must be on the backslash. It moves only when all four digits are valid.
        if (t_.substr(i_, 2) != "\\u" || i_ + 6 > t_.size()) return -1;
        int unit = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            int h = hex(t_[i_ + k]);
            if (h < 0) return -1;
            unit = unit * 16 + h;
        }
        i_ += 6;
        return unit;
    }

    bool escape() {
        switch (i_ + 1 < t_.size() ? t_[i_ + 1] : '\0') {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            i_ += 2;
            return true;
        case 'u': {
            const int unit = unicodeEscape();
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;  // a lone low surrogate
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = unicodeEscape();
                return low >= 0xDC00 && low <= 0xDFFF;
            }
            return true;
        }
        default:
            return false;
        }
    }

    // A string at i_ (its opening quote); `out`, when given, gets its unescaped text.
    bool string(std::string_view* out) {
        const std::size_t start = ++i_;
        bool escaped = false;
        while (true) {
            while (i_ < t_.size()) {
                const auto c = static_cast<unsigned char>(t_[i_]);
                // Plain ASCII is skipped in this tight loop; only a quote, a backslash, a control
                // character or a byte from 0x80 up needs a closer look.
                if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
                ++i_;
            }
            if (i_ >= t_.size()) return false;
            const auto c = static_cast<unsigned char>(t_[i_]);
            if (c == '"') break;
            if (c < 0x20) return false;
            if (c == '\\') {
                escaped = true;
                if (!escape()) return false;
            } else if (!utf8()) {
                return false;
            }
        }
        const std::string_view raw = t_.substr(start, i_ - start);
        ++i_;
        // The caller asks for the text only when an outline is being built, so `outline_` is not
        // null beyond this point.
        if (!out) return true;
        if (!escaped) {
            *out = raw;
            return true;
        }
        // Rare: keys written with escapes are unescaped by the library.
        auto parsed = nlohmann::json::parse(t_.substr(start - 1, raw.size() + 2), nullptr, false);
        // The unescaped key goes into a std::list because its elements stay put as it grows; in a
        // vector, growth could invalidate views of earlier keys.
        if (!parsed.is_string()) return false;
        *out = outline_->unescapedKeys.emplace_back(parsed.get<std::string>());
        return true;
    }

    std::string_view t_;
    std::size_t i_ = 0;
    WireOutline* outline_;
    bool tooDeep_ = false;
};

}  // namespace

// The outline is emptied first, so one object can serve several texts. After a refusal it may
// still hold members found before the error, some with an empty value, so use it only when the
// result is true.
bool checkWireJson(std::string_view text, std::string& error, WireOutline* outline) {
    if (outline) {
        outline->members.clear();
        outline->unescapedKeys.clear();
    }
    return Checker(text, outline).run(error);
}

}  // namespace platform::database::detail
