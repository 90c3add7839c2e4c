#pragma once
// The picture cache: a picture kept in the user defaults store under a text key (the own
// profile keys its picture by the link's text), so that it shows again without a download,
// also after a restart. The two operations of the store, as free functions on it.
//
// Stored bytes: "NVPICT" 1 0, the picture's scale (8 bytes, IEEE-754, little-endian), then the
// pixels as PNG: lossless, and read back as the same picture.
//
// Writes leave the caller at once: the picture is encoded and stored on the cache's own
// serial queue, in call order, and a read on any queue sees the last write asked for even
// before it has reached the disk. The store must outlive the writes asked of it (the
// standard store does). Safe from any queue.
#include <functional>
#include <memory>
#include <string>

namespace platform::foundation {
class UserDefaults;
}
namespace platform::ui {
class Image;
}

namespace norvanta {

// The picture stored under the key; none when nothing, or no picture, is stored there.
std::shared_ptr<platform::ui::Image> imageForKey(platform::foundation::UserDefaults& defaults, const std::string& key);
// Stores the picture under the key, replacing what was there; none removes the key.
void setImage(platform::foundation::UserDefaults& defaults, std::shared_ptr<platform::ui::Image> image,
              const std::string& key);
// Stores, under the key, the picture `make` gives when it runs on the cache's queue (work too
// heavy for the caller's thread, such as reducing a photo); none removes the key. Until it
// has run, reads see what was stored before.
void setImageFrom(platform::foundation::UserDefaults& defaults, std::function<std::shared_ptr<platform::ui::Image>()> make,
                  const std::string& key);
// Removes every picture the cache holds in the store (signing out takes them away).
void removeCachedImages(platform::foundation::UserDefaults& defaults);
// Blocks until every write asked for so far is stored (tests, the end of the process).
void waitForPictureCacheWrites();

}  // namespace norvanta
