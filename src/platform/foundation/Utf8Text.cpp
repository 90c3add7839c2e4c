#include "platform/foundation/Utf8Text.hpp"

#include <cstdint>

namespace platform::foundation {

namespace {
// The length of the well-formed sequence at `i`, or 0 with `bad` set to the length of its
// maximal ill-formed prefix (each of which becomes one U+FFFD, as the Unicode standard
// recommends and the platform's decoders do). The ranges are the standard's well-formed table.
std::size_t sequenceAt(std::string_view text, std::size_t i, std::size_t& bad) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) need = 1;
    else if (lead == 0xE0) need = 2, lo = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) need = 2;
    else if (lead == 0xED) need = 2, hi = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) need = 2;
    else if (lead == 0xF0) need = 3, lo = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) need = 3;
    else if (lead == 0xF4) need = 3, hi = 0x8F;
    else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) {
            bad = k;
            return 0;
        }
        std::uint8_t b = byte(i + k);
        if (b < lo || b > hi) {
            bad = k;
            return 0;
        }
        lo = 0x80, hi = 0xBF;
    }
    return need + 1;
}

std::size_t firstInvalid(std::string_view text) {
    std::size_t i = 0, bad = 0;
    while (i < text.size()) {
        std::size_t n = sequenceAt(text, i, bad);
        if (n == 0) return i;
        i += n;
    }
    return text.size();
}
}  // namespace

bool isValidUtf8(std::string_view text) { return firstInvalid(text) == text.size(); }

std::string repairedUtf8(std::string_view text) {
    std::size_t i = firstInvalid(text);
    if (i == text.size()) return std::string(text);
    std::string out(text.substr(0, i));
    out.reserve(text.size() + 8);
    while (i < text.size()) {
        std::size_t bad = 0;
        std::size_t n = sequenceAt(text, i, bad);
        if (n) {
            out.append(text, i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

}  // namespace platform::foundation
