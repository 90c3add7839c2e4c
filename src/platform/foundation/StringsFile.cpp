/*
 * Parses text of the form key = value; into a table, in one pass with a single position that only
 * moves forward. run() alternates between skipping space and comments and reading tokens or
 * punctuation. The first error ends the parse, and its result carries a message with the line and
 * no table. Tokens are quoted, with escapes, or bare words.
 */
#include "platform/foundation/StringsFile.hpp"

#include <algorithm>
#include <cctype>

namespace platform::foundation {

namespace {
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {
        // A byte-order mark is not part of the first key.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    StringsParseResult run() {
        std::map<std::string, std::string> table;
        std::vector<std::string> duplicates;
        // The last value of a repeated key wins, and the key is reported once however often it
        // returns: a=1, a=2, a=3 gives a=3 and one entry for a. The name is read from the table
        // since `key` has been moved from.
        auto put = [&](std::string key, std::string value) {
            auto [it, added] = table.insert_or_assign(std::move(key), std::move(value));
            if (!added && std::find(duplicates.begin(), duplicates.end(), it->first) == duplicates.end())
                duplicates.push_back(it->first);
        };
        while (true) {
            if (!skipSpaceAndComments()) return fail("unterminated comment");
            // The text may end only here, between entries; anywhere later it is an error.
            if (pos_ >= text_.size()) break;
            // Fresh for each entry, because readToken() appends to its argument when the token is
            // quoted.
            std::string key, value;
            if (!readToken(key)) return fail("expected a key");
            if (!skipSpaceAndComments()) return fail("unterminated comment");
            if (peek() == ';') {  // "key"; means key = key
                ++pos_;
                put(key, key);
                continue;
            }
            if (peek() != '=') return fail("expected '='");
            ++pos_;
            if (!skipSpaceAndComments()) return fail("unterminated comment");
            if (!readToken(value)) return fail("expected a value");
            if (!skipSpaceAndComments()) return fail("unterminated comment");
            if (peek() != ';') return fail("expected ';'");
            ++pos_;
            put(std::move(key), std::move(value));
        }
        return {std::move(table), {}, std::move(duplicates)};
    }

private:
    // At the end of the text this gives '\0', which matches no punctuation, so a file cut short
    // ends in the ordinary "expected" errors.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    StringsParseResult fail(const std::string& what) const {
        int line = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i)
            if (text_[i] == '\n') ++line;
        return {std::nullopt, "line " + std::to_string(line) + ": " + what, {}};
    }

    bool skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (text_.substr(pos_, 2) == "/*") {
                auto end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) return false;
                pos_ = end + 2;
            } else if (text_.substr(pos_, 2) == "//") {
                auto end = text_.find('\n', pos_);
                // A line comment may end with the text; only an open block comment makes this
                // function return false.
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    // Writes a code point as one to four bytes, the lead byte carrying the top bits and each later
    // byte six more: 0x20AC becomes E2 82 AC.
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool readHex4(unsigned& out) {
        if (pos_ + 4 > text_.size()) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            out <<= 4;
            if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
            else return false;
        }
        return true;
    }

    // A quoted token may be empty, a bare one may not. False means no token could be read, and the
    // caller gives up, so the position and partial output left behind do not matter.
    bool readToken(std::string& out) {
        if (peek() == '"') {
            ++pos_;
            while (pos_ < text_.size()) {
                // The plain run up to the next quote or escape, at once.
                auto special = pos_;
                while (special < text_.size() && text_[special] != '"' && text_[special] != '\\') ++special;
                if (special == text_.size()) return false;
                out.append(text_.substr(pos_, special - pos_));
                pos_ = special;
                char c = text_[pos_++];
                if (c == '"') return true;
                if (pos_ >= text_.size()) return false;
                char e = text_[pos_++];
                switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'r': out += '\r'; break;
                    case '0': out += '\0'; break;
                    case 'U':
                    case 'u': {
                        unsigned cp = 0;
                        if (!readHex4(cp)) return false;
                        if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
                            pos_ += 2;
                            unsigned low = 0;
                            if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        appendUtf8(out, cp);
                        break;
                    }
                    default: out += e; break;  // \" \\ \' and anything else stand for themselves
                }
            }
            return false;  // no closing quote
        }
        auto start = pos_;
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // Slashes and colons belong to bare words, so a//b is one token and its "//" starts no
            // comment.
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '/' || c == ':')
                ++pos_;
            else
                break;
        }
        if (pos_ == start) return false;
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};
}  // namespace

// The parser only views `text`, while the result owns its strings, so `text` need not outlive the
// call.
StringsParseResult parseStringsFile(std::string_view text) { return Parser(text).run(); }

}  // namespace platform::foundation
