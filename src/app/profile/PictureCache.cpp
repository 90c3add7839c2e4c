#include "app/profile/PictureCache.hpp"

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/foundation/UserDefaults.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/DispatchQueue.hpp"
#include "platform/ui/Image.hpp"

namespace norvanta {

using platform::foundation::Bytes;
using platform::foundation::UserDefaults;
using platform::ui::Image;

namespace {

constexpr std::array<std::uint8_t, 8> kMagic{'N', 'V', 'P', 'I', 'C', 'T', 1, 0};
constexpr std::size_t kHeaderSize = kMagic.size() + 8;

bool isPictureBytes(const Bytes& bytes) {
    return bytes.size() > kHeaderSize && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

std::optional<Bytes> archive(const Image& image) {
    const auto& bitmap = image.bitmap();
    if (!bitmap) return std::nullopt;
    auto png = platform::graphics::encodePNG(*bitmap);
    if (!png) return std::nullopt;
    Bytes out(kMagic.begin(), kMagic.end());
    std::uint64_t bits = 0;
    const double scale = image.scale();
    std::memcpy(&bits, &scale, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    out.insert(out.end(), png->begin(), png->end());
    return out;
}

std::shared_ptr<Image> unarchive(const Bytes& bytes) {
    if (!isPictureBytes(bytes)) return nullptr;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{bytes[kMagic.size() + i]} << (8 * i);
    double scale = 1;
    std::memcpy(&scale, &bits, sizeof scale);
    auto bitmap = platform::graphics::decodeImage(std::span(bytes).subspan(kHeaderSize));
    if (!bitmap || !(scale > 0 && scale < 100)) return nullptr;
    bitmap->scale = scale;
    return std::make_shared<Image>(std::move(*bitmap));
}

// The writes not stored yet, by store file and key (a null picture is a removal), and the
// serial queue that stores them in the order they were asked for.
class PendingWrites {
public:
    static PendingWrites& shared() {
        static PendingWrites writes;
        return writes;
    }

    // Records the write and runs `store` on the queue; the record goes once it is stored,
    // unless a later write to the key replaced it meanwhile.
    void write(UserDefaults& defaults, const std::string& key, std::shared_ptr<Image> image,
               std::function<void()> store) {
        Key k{defaults.file().string(), key};
        std::uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            generation = ++generation_;
            pending_[k] = {generation, std::move(image)};
        }
        queue_.async([this, k, generation, store = std::move(store)] {
            store();
            std::lock_guard lock(mutex_);
            if (auto it = pending_.find(k); it != pending_.end() && it->second.first == generation) pending_.erase(it);
        });
    }

    // Runs `store` on the queue after the writes asked for so far, without a record: reads
    // see the stored value until it has run.
    void later(UserDefaults& defaults, const std::string& key, std::function<void()> store) {
        // A record of the key waiting from before would otherwise outlive what replaces it.
        {
            std::lock_guard lock(mutex_);
            pending_.erase({defaults.file().string(), key});
        }
        queue_.async(std::move(store));
    }

    // The picture a pending write will store (null for a removal); nothing when none waits.
    std::optional<std::shared_ptr<Image>> find(const UserDefaults& defaults, const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = pending_.find({defaults.file().string(), key});
        if (it == pending_.end()) return std::nullopt;
        return it->second.second;
    }

    // Every key with a pending write to the store.
    std::vector<std::string> keys(const UserDefaults& defaults) {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [k, v] : pending_)
            if (k.first == defaults.file().string()) out.push_back(k.second);
        return out;
    }

    void waitUntilStored() { queue_.waitUntilIdle(); }

private:
    using Key = std::pair<std::string, std::string>;
    PendingWrites() : queue_("norvanta.picture-cache") {}
    std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::map<Key, std::pair<std::uint64_t, std::shared_ptr<Image>>> pending_;
    platform::runtime::SerialQueue queue_;
};

}  // namespace

std::shared_ptr<Image> imageForKey(UserDefaults& defaults, const std::string& key) {
    if (auto pending = PendingWrites::shared().find(defaults, key)) return *pending;
    auto bytes = defaults.data(key);
    return bytes ? unarchive(*bytes) : nullptr;
}

void setImage(UserDefaults& defaults, std::shared_ptr<Image> image, const std::string& key) {
    if (image && !image->bitmap()) image = nullptr;  // an asset has no pixels to keep
    PendingWrites::shared().write(defaults, key, image, [&defaults, key, image] {
        if (!image) return defaults.removeObject(key);
        auto bytes = archive(*image);
        if (!bytes) return defaults.removeObject(key);
        defaults.set(key, platform::foundation::DefaultsValue(std::move(*bytes)));
    });
}

void setImageFrom(UserDefaults& defaults, std::function<std::shared_ptr<Image>()> make, const std::string& key) {
    PendingWrites::shared().later(defaults, key, [&defaults, key, make = std::move(make)] {
        auto image = make ? make() : nullptr;
        auto bytes = image ? archive(*image) : std::nullopt;
        if (!bytes) return defaults.removeObject(key);
        defaults.set(key, platform::foundation::DefaultsValue(std::move(*bytes)));
    });
}

void removeCachedImages(UserDefaults& defaults) {
    std::vector<std::string> keys = PendingWrites::shared().keys(defaults);
    for (const auto& key : defaults.keys()) {
        auto bytes = defaults.data(key);
        if (bytes && isPictureBytes(*bytes)) keys.push_back(key);
    }
    for (const auto& key : keys) setImage(defaults, nullptr, key);
}

void waitForPictureCacheWrites() { PendingWrites::shared().waitUntilStored(); }

}  // namespace norvanta
