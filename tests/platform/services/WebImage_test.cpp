/*
 * Runs WebImage against a local fake server and counts the requests that reach it, which tells a
 * cached picture from a fetched one. A load sets the placeholder inside the call, looks in memory,
 * then on disk, then asks the server, and runs its completion later while the test turns the loop.
 * A picture in memory is shown at once. The caches and the memory limit are static state shared by
 * all views, so tests clear or restore them where the outcome depends on it.
 */
#include <memory>

#include "platform/services/images/WebImage.hpp"
#include "platform/ui/ActivityIndicatorView.hpp"
#include "platform/ui/Image.hpp"
#include "platform/graphics/ImageCodec.hpp"
#include "platform/ui/ImageView.hpp"
#include "devbackend/FakeBackend.hpp"
#include "support/Harness.hpp"
#include "support/TestImages.hpp"

using namespace platform::services;
using platform::ui::Image;
using platform::ui::ImageView;

class WebImageTest : public testsupport::Harness {
protected:
    void SetUp() override {
        // The bitmap is 8 wide, which the first test looks for to tell the served picture from the
        // placeholder.
        auto png = platform::graphics::encodePNG(testsupport::solidBitmap(8, 6, 200, 10, 10));
        ASSERT_TRUE(png);
        picture = std::string(png->begin(), png->end());
        server.setGetHandler([this](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
            // Counted before the path is looked at, so requests for unknown paths count too.
            ++gets;
            if (path == "/pic.png" || path == "/a.png" || path == "/b.png" || path == "/c.png")
                return devbackend::ScriptedReply::text(picture, 200, "image/png");
            if (path == "/page") return devbackend::ScriptedReply::text("<html></html>", 200, "text/html");
            return std::nullopt;
        });
        ASSERT_TRUE(server.start());
    }
    // Starts a load and turns the loop until its completion has run. The result is null when no
    // picture could be had. The completion writes to locals of this function, so it must have run
    // before the return.
    std::shared_ptr<Image> load(const std::shared_ptr<ImageView>& view, const std::string& link) {
        bool done = false;
        std::shared_ptr<Image> got;
        WebImage::setImage(view, link, Image::named("default_user_image"), [&](const std::shared_ptr<Image>& image) {
            done = true;
            got = image;
        });
        // EXPECT rather than ASSERT, because the fatal form cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(runUntil([&] { return done; }));
        return got;
    }
    devbackend::FakeBackend server;
    std::string picture;
    std::atomic<int> gets{0};
};

TEST_F(WebImageTest, PlaceholderFirstThenThePictureWhichIsCachedInMemoryAndOnDisk) {
    auto view = std::make_shared<ImageView>(platform::ui::Rect{0, 0, 80, 80});
    WebImage::setIndicatorStyle(*view, WebImage::IndicatorStyle::gray);
    WebImage::setShowActivityIndicator(*view, true);
    bool done = false;
    WebImage::setImage(view, server.hostLink() + "pic.png", Image::named("default_user_image"),
                       [&](const std::shared_ptr<Image>&) { done = true; });
    // Checked before the loop turns, so the placeholder must have been set inside setImage.
    EXPECT_EQ(view->image->name(), "default_user_image");
    ASSERT_EQ(view->subviews().size(), 1u);  // the grey indicator spins meanwhile
    auto* spinner = dynamic_cast<platform::ui::ActivityIndicatorView*>(view->subviews()[0].get());
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->color, platform::ui::Color::gray());
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_TRUE(view->image->bitmap());
    EXPECT_EQ(view->image->bitmap()->width, 8);
    EXPECT_TRUE(view->subviews().empty());
    EXPECT_EQ(gets, 1);

    auto second = std::make_shared<ImageView>();
    // Answered from memory; the count of one further down covers this load as well as the one from
    // disk.
    EXPECT_TRUE(load(second, server.hostLink() + "pic.png"));
    WebImage::clearMemory();
    auto third = std::make_shared<ImageView>();
    EXPECT_TRUE(load(third, server.hostLink() + "pic.png"));  // from disk
    EXPECT_EQ(gets, 1);
    // Both stores have to be emptied to force a new request; clearing memory alone left the disk
    // copy in use.
    WebImage::clearMemory();
    WebImage::clearDisk();
    EXPECT_TRUE(load(third, server.hostLink() + "pic.png"));
    EXPECT_EQ(gets, 2);
}

TEST_F(WebImageTest, BadLinksAndNonPicturesKeepThePlaceholder) {
    auto view = std::make_shared<ImageView>();
    // In order: two strings that are no links, a path the handler does not know, a successful
    // reply that is HTML, and a port where no server is expected to answer. Each one still has to
    // run the completion, or load would wait in vain.
    for (const std::string& link : {std::string("not a link"), std::string(""), server.hostLink() + "missing.png",
                                    server.hostLink() + "page", std::string("http://127.0.0.1:1/x.png")}) {
        SCOPED_TRACE(link);
        EXPECT_FALSE(load(view, link));
        EXPECT_EQ(view->image->name(), "default_user_image");
    }
}

TEST_F(WebImageTest, ALaterRequestForTheViewWins) {
    auto view = std::make_shared<ImageView>();
    bool first = false;
    // The completion of a replaced request still runs; only its picture is kept away from the
    // view.
    WebImage::setImage(view, server.hostLink() + "pic.png", nullptr, [&](const std::shared_ptr<Image>&) { first = true; });
    WebImage::setImage(view, "no link", Image::named("default_user_image"));
    ASSERT_TRUE(runUntil([&] { return first; }));
    // Drains what is still queued after the first completion, so a late write to the view would
    // show up in the next check.
    runUntilIdle();
    EXPECT_EQ(view->image->name(), "default_user_image");
}

TEST_F(WebImageTest, IdenticalLoadsInFlightAreJoinedAndEveryViewIsAnswered) {
    const std::string link = server.hostLink() + "pic.png";
    std::vector<std::shared_ptr<ImageView>> views;
    int answered = 0;
    // All four loads start before the loop turns, so none can be served from a picture that an
    // earlier one has already stored.
    for (int i = 0; i < 4; ++i) {
        views.push_back(std::make_shared<ImageView>());
        WebImage::setImage(views.back(), link, Image::named("default_user_image"),
                           [&](const std::shared_ptr<Image>& image) { answered += image ? 1 : 0; });
    }
    ASSERT_TRUE(runUntil([&] { return answered == 4; }));
    EXPECT_EQ(gets, 1);
    for (const auto& view : views) EXPECT_TRUE(view->image->bitmap());
}

TEST_F(WebImageTest, APictureOnDiskIsReadOffTheMainThreadAndArrivesLater) {
    const std::string link = server.hostLink() + "pic.png";
    EXPECT_TRUE(load(std::make_shared<ImageView>(), link));
    // Leaves the disk copy as the only one; the request count staying at one proves that it was
    // used.
    WebImage::clearMemory();
    auto view = std::make_shared<ImageView>();
    bool done = false;
    WebImage::setImage(view, link, Image::named("default_user_image"), [&](const std::shared_ptr<Image>&) { done = true; });
    EXPECT_EQ(view->image->name(), "default_user_image");  // not read inside the call
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(view->image->bitmap());
    EXPECT_EQ(gets, 1);
}

TEST_F(WebImageTest, ALateAnswerNeverLandsInAViewThatWasReusedOrCancelled) {
    // A slow picture for the first item; the reused view shows the second item meanwhile.
    server.setGetHandler([this](const std::string& path) -> std::optional<devbackend::ScriptedReply> {
        ++gets;
        auto reply = devbackend::ScriptedReply::text(picture, 200, "image/png");
        // The delay keeps the first request in flight while the view is cancelled and a second
        // view asks for the same link.
        if (path == "/slow.png") reply.delaySeconds = 0.3;
        return reply;
    });
    auto cell = std::make_shared<ImageView>();
    bool slowDone = false;
    WebImage::setImage(cell, server.hostLink() + "slow.png", nullptr, [&](const std::shared_ptr<Image>&) { slowDone = true; });
    // Detaches the view from its load but does not drop the load: the completion still runs, and
    // the other view can join the same request.
    WebImage::cancelCurrentImageLoad(*cell);
    cell->image = Image::named("default_user_image");  // set directly, as for a hidden picture
    auto other = std::make_shared<ImageView>();
    bool otherDone = false;
    WebImage::setImage(other, server.hostLink() + "slow.png", nullptr, [&](const std::shared_ptr<Image>&) { otherDone = true; });
    ASSERT_TRUE(runUntil([&] { return slowDone && otherDone; }));
    EXPECT_EQ(cell->image->name(), "default_user_image");
    EXPECT_TRUE(other->image->bitmap());  // the joined waiter still got it
    EXPECT_EQ(gets, 1);
}

TEST_F(WebImageTest, TheMemoryCacheKeepsToItsLimitDroppingTheLeastRecentlyUsed) {
    // 192 bytes, so the limit set below is 384 and holds exactly two such pictures.
    const std::size_t one = 8 * 6 * 4;  // an 8 x 6 RGBA picture
    WebImage::setMemoryLimit(2 * one);
    // a and b fill the cache, the second a is a hit that makes b the oldest, and c then pushes b
    // out.
    for (const char* name : {"a.png", "b.png", "a.png", "c.png"}) load(std::make_shared<ImageView>(), server.hostLink() + name);
    // The server has no more pictures to give from here on, so a picture shown below can only come
    // from a cache.
    server.setGetHandler([](const std::string&) { return std::optional<devbackend::ScriptedReply>(); });
    EXPECT_EQ(WebImage::memoryCount(), 2u);
    EXPECT_LE(WebImage::memoryCost(), 2 * one);
    // "a" was used after "b": "b" went, "a" is still in memory (shown inside the call).
    auto view = std::make_shared<ImageView>();
    WebImage::setImage(view, server.hostLink() + "a.png", nullptr);
    EXPECT_TRUE(view->image && view->image->bitmap());
    WebImage::setImage(view, server.hostLink() + "b.png", nullptr);
    // Read before the loop turns: b is no longer in memory and there is no placeholder, so the
    // view is empty at this moment.
    EXPECT_FALSE(view->image);
    // The limit is static and would otherwise stay at two pictures for later tests.
    WebImage::setMemoryLimit(WebImage::kDefaultMemoryLimit);
    // Lets the load of b that was just started finish while the view still exists.
    runUntilIdle();
}
