#include "platform/database/WireJson.hpp"

#include <nlohmann/json.hpp>

namespace platform::database::detail {

bool parseWireJson(std::string_view text, nlohmann::json& out, std::string& error) {
    if (text.size() > kMaxWireBytes) {
        error = "a document larger than " + std::to_string(kMaxWireBytes) + " bytes";
        return false;
    }
    // Depth is measured before parsing: brackets outside strings.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxWireDepth) {
                error = "a document nested deeper than " + std::to_string(kMaxWireDepth) + " levels";
                return false;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // The library takes a NUL byte for the end of the text and would parse only what comes
    // before it; whatever follows would pass unchecked. NUL is never valid JSON outside a
    // string, nor raw inside one.
    if (text.find('\0') != std::string_view::npos) {
        error = "not valid JSON in UTF-8";
        return false;
    }
    // The parser refuses bad syntax and text that is not UTF-8.
    out = nlohmann::json::parse(text, nullptr, false);
    if (out.is_discarded()) {
        error = "not valid JSON in UTF-8";
        return false;
    }
    return true;
}

}  // namespace platform::database::detail
