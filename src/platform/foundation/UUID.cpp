/*
 * Draws 128 bits from one generator shared by all threads, fixes the version and variant bits, and
 * prints the bytes as hex.
 */
#include "platform/foundation/UUID.hpp"

#include <mutex>
#include <random>

namespace platform::foundation {

UUID::UUID() {
    static std::mutex mutex;
    // Seeded once, on first use; each draw changes its state, hence the mutex.
    static std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::uint64_t high, low;
    {
        std::lock_guard lock(mutex);
        high = generator();
        low = generator();
    }
    for (int i = 0; i < 8; ++i) {
        bytes_[i] = static_cast<std::uint8_t>(high >> (56 - 8 * i));
        bytes_[8 + i] = static_cast<std::uint8_t>(low >> (56 - 8 * i));
    }
    // Six bits are overwritten, leaving 122 random: 0xAB becomes 0x4B here, 0xFF becomes 0xBF
    // below.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);  // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

std::string UUID::uuidString() const {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // A hyphen before these bytes gives groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes_[i] >> 4];
        out += digits[bytes_[i] & 15];
    }
    return out;
}

}  // namespace platform::foundation
