#pragma once
// Editing ranges count characters (Unicode scalars), not bytes, so a delegate that limits a
// field to 30 characters counts what the user sees.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

struct CharacterRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const CharacterRange&, const CharacterRange&) = default;
};

// The text with the characters of the range replaced (the range is cut to the text).
std::string replacingCharacters(std::string_view text, CharacterRange range, std::string_view replacement);
// The UTF-8 text split into its characters.
std::vector<std::string> splitCharacters(std::string_view text);

}  // namespace platform::ui
