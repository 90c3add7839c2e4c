/*
 * Measures a text in the app's display font and colours the first place where a search text occurs
 * in it. The search compares case-folded code points, while each one remembers its byte range in
 * the original, so the coloured range fits the unfolded text.
 */
#include "app/common/TextLayout.hpp"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/ui/Font.hpp"

namespace norvanta {

platform::ui::Size textSize(const std::string& text, double, double fontSize) {
    return platform::ui::Font::named("Neon 80s", fontSize).sizeOfText(text);
}

namespace {
struct Scalar {
    UChar32 folded;
    std::size_t offset, length;  // bytes in the original text
};
std::vector<Scalar> foldedScalars(const std::string& s) {
    std::vector<Scalar> out;
    std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
    while (i < n) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        // Simple folding maps one code point to one, so both lists can be compared position by
        // position. A malformed sequence keeps its negative value and is not folded.
        out.push_back({c < 0 ? c : u_foldCase(c, U_FOLD_CASE_DEFAULT), static_cast<std::size_t>(start),
                       static_cast<std::size_t>(i - start)});
    }
    return out;
}
}  // namespace

platform::ui::AttributedString highlight(const std::string& text, const std::string& search,
                                         const platform::ui::Color& color) {
    platform::ui::AttributedString out(text);
    auto hay = foldedScalars(text);
    auto needle = foldedScalars(search);
    // An empty search would match at once and has no last element to read below.
    if (needle.empty() || needle.size() > hay.size()) return out;
    for (std::size_t start = 0; start + needle.size() <= hay.size(); ++start) {
        bool match = true;
        for (std::size_t k = 0; k < needle.size() && match; ++k) match = hay[start + k].folded == needle[k].folded;
        if (!match) continue;
        const auto& last = hay[start + needle.size() - 1];
        // The range is in bytes. Searching "bar" in "Café Bar" matches at code point 5, which is
        // byte 6 because "é" takes two; the length is 8 + 1 - 6 = 3.
        out.addForegroundColor(color, {hay[start].offset, last.offset + last.length - hay[start].offset});
        break;
    }
    return out;
}

}  // namespace norvanta
