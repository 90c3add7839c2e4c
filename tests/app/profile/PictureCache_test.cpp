// The picture cache keeps pictures in the user defaults store by key, survives a restart,
// and treats anything else under a key as no picture.
#include <gtest/gtest.h>

#include "app/profile/PictureCache.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/Image.hpp"
#include "support/Harness.hpp"

using namespace norvanta;
using platform::foundation::Bytes;
using platform::foundation::DefaultsValue;
using platform::foundation::UserDefaults;
using platform::ui::Image;

namespace {

// Checks the picture cache against a real defaults store, using small generated pictures. Writes
// reach the store later than setImage() returns, so the tests read once at once and again after
// waitForPictureCacheWrites(). The seed makes pictures differ, so a mix-up of keys or damaged
// pixels would show.
std::shared_ptr<Image> picture(int width, int height, std::uint8_t seed, double scale = 1.0) {
    auto bitmap = platform::graphics::Bitmap::make(width, height, 4, scale);
    // The values wrap at 256: with seed 1, byte 0 is 1, byte 1 is 8 and byte 37 is 4.
    for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return std::make_shared<Image>(std::move(bitmap));
}

class PictureCacheTest : public testsupport::Harness {
protected:
    UserDefaults& defaults = UserDefaults::standard();
};

TEST_F(PictureCacheTest, APictureComesBackTheSameAlsoAfterARestartAndNoneRemovesIt) {
    const std::string a = "http://127.0.0.1/app/backend/uploads/a.png";
    const std::string b = "http://127.0.0.1/app/backend/uploads/b.png";
    // A scale other than the default shows that the scale is stored too.
    auto first = picture(40, 30, 1, 2.0);
    setImage(defaults, first, a);
    setImage(defaults, picture(8, 8, 9), b);
    // Read at once, before the write has reached the store, and again after it has.
    EXPECT_EQ(imageForKey(defaults, a), first);
    waitForPictureCacheWrites();
    // A second store on the same file plays the restart; opened before the wait, it could miss the
    // pictures.
    UserDefaults reopened(defaults.file());
    auto back = imageForKey(reopened, a);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), first->size());
    EXPECT_EQ(back->scale(), 2.0);
    EXPECT_EQ(back->bitmap()->pixels, first->bitmap()->pixels);
    ASSERT_NE(imageForKey(reopened, b), nullptr);  // two keys, two pictures
    EXPECT_EQ(imageForKey(reopened, b)->size().width, 8);

    setImage(defaults, nullptr, a);
    // The removal counts for readers at once, although the key leaves the store only later.
    EXPECT_EQ(imageForKey(defaults, a), nullptr);
    waitForPictureCacheWrites();
    EXPECT_FALSE(defaults.hasKey(a));
    EXPECT_NE(imageForKey(defaults, b), nullptr);
}

TEST_F(PictureCacheTest, AnythingButAStoredPictureReadsAsNone) {
    defaults.set("text", "a picture?");
    defaults.set("bytes", DefaultsValue(Bytes{1, 2, 3}));
    Bytes damaged{'N', 'V', 'P', 'I', 'C', 'T', 1, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 0x89, 'P', 'N', 'G'};
    defaults.set("damaged", DefaultsValue(damaged));
    // The first key was never set and the others hold something else; all four must give null.
    for (const char* key : {"never", "text", "bytes", "damaged"}) EXPECT_EQ(imageForKey(defaults, key), nullptr) << key;
    // A picture without pixels (an asset) is not kept.
    setImage(defaults, Image::named("ic_user"), "asset");
    waitForPictureCacheWrites();
    EXPECT_FALSE(defaults.hasKey("asset"));
}

TEST_F(PictureCacheTest, RemovingTheCachedPicturesLeavesEveryOtherValue) {
    defaults.set("languageCode", "en");
    defaults.set("bytes", DefaultsValue(Bytes{1, 2, 3}));
    setImage(defaults, picture(4, 4, 3), "http://h/stored.png");
    waitForPictureCacheWrites();
    // Not waited for on purpose, so the removal meets one stored and one pending picture.
    setImage(defaults, picture(4, 4, 4), "http://h/pending.png");
    removeCachedImages(defaults);
    EXPECT_EQ(imageForKey(defaults, "http://h/pending.png"), nullptr);
    // Gives the pending write its chance to finish; it must not bring the removed picture back.
    waitForPictureCacheWrites();
    EXPECT_FALSE(defaults.hasKey("http://h/stored.png"));
    EXPECT_FALSE(defaults.hasKey("http://h/pending.png"));
    EXPECT_EQ(defaults.string("languageCode"), "en");
    // Plain bytes are no stored picture, so the removal has to pass them over.
    EXPECT_TRUE(defaults.hasKey("bytes"));
}

}  // namespace
