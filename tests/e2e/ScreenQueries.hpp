#pragma once
// What the journeys read off a screen printed with --json.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

// Whether the element `id` shows exactly `text`.
inline bool shows(const nlohmann::json& screen, const std::string& id, const std::string& text) {
    for (const auto& e : screen.value("elements", nlohmann::json::array()))
        if (e.value("id", "") == id && e.value("text", "") == text) return true;
    return false;
}

// Whether a progress overlay covers the screen.
inline bool hasOverlay(const nlohmann::json& screen) {
    for (const auto& e : screen.value("elements", nlohmann::json::array()))
        if (e.value("id", "") == "hud") return true;
    return false;
}

// The texts of the chat's bubbles, top to bottom.
inline std::vector<std::string> bubbles(const nlohmann::json& screen) {
    std::map<int, std::string> rows;
    for (const auto& e : screen.value("elements", nlohmann::json::array())) {
        const std::string id = e.value("id", "");
        if (id.rfind("tablview[", 0) == 0 && id.size() > 11 && id.ends_with("].lblMessage"))
            rows[std::stoi(id.substr(9))] = e.value("text", "");
    }
    std::vector<std::string> out;
    for (auto& [row, text] : rows) out.push_back(text);
    return out;
}

}  // namespace e2e
