/*
 * Edits and splits UTF-8 text by character, turning character positions into byte offsets first so
 * that no multi-byte character is cut.
 */
#include "platform/ui/TextEditing.hpp"

#include "platform/ui/Font.hpp"

namespace platform::ui {

namespace {
// Byte offset of the n-th character (the end when n is past it).
std::size_t byteOffset(std::string_view text, std::size_t n) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx and are not counted. In "aéb" (four bytes)
        // character 2 is at byte 3.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == n) return i;
            ++count;
        }
    }
    return text.size();
}
}  // namespace

std::string replacingCharacters(std::string_view text, CharacterRange range, std::string_view replacement) {
    std::size_t begin = byteOffset(text, range.location);
    std::size_t end = byteOffset(text, range.location + range.length);
    std::string out(text.substr(0, begin));
    out += replacement;
    out += text.substr(end);
    return out;
}

std::vector<std::string> splitCharacters(std::string_view text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The out.empty() test lets a stray continuation byte at the start open an entry, since
        // back() needs one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 || out.empty())
            out.emplace_back(1, text[i]);
        else
            out.back() += text[i];
    }
    return out;
}

}  // namespace platform::ui
