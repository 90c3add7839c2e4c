#pragma once
// Random (version 4) UUIDs, as the platform makes them. Safe from any thread.
#include <array>
#include <cstdint>
#include <string>

namespace platform::foundation {

class UUID {
public:
    // A fresh random UUID.
    UUID();
    // The standard 36-character text in upper case: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace platform::foundation
