#pragma once
// Journal records as the database writes them beside its file ("<crc32 in 8 hex digits> <json>\n"),
// made by hand: a test can put in a journal what no server of this version would write.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace testsupport {

// The CRC-32 of zip and PNG.
inline std::uint32_t crc32(std::string_view data) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        c ^= byte;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// One record line holding `writes`: [[["key", ...], value], ...].
inline std::string journalRecord(const nlohmann::json& writes) {
    const std::string text = writes.dump();
    char head[10];
    std::snprintf(head, sizeof head, "%08x ", static_cast<unsigned>(crc32(text)));
    return head + text + "\n";
}

}  // namespace testsupport
