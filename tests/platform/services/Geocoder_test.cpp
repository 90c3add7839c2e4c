/*
 * Checks reverse geocoding against scripted answers: a test sets the answer on GeocoderScript,
 * then ask() makes one request and runs the loop to collect the result. Parsing a Placemark from
 * JSON is covered too, both for parts of the wrong type and for input that is no object.
 */
#include <gtest/gtest.h>

#include "platform/services/location/Geocoder.hpp"
#include "platform/services/location/GeocoderScript.hpp"
#include "platform/services/location/Placemark.hpp"
#include "support/Harness.hpp"

using namespace platform::services;

namespace {
class GeocoderTest : public testsupport::Harness {
protected:
    struct Answer {
        // Tells an empty successful answer from no answer at all.
        bool called = false;
        std::vector<Placemark> placemarks;
        std::optional<LocationError> error;
    };
    Answer ask() {
        Answer answer;
        {
            Geocoder geocoder;  // gone before the answer: it still arrives
            geocoder.reverseGeocodeLocation(Location{{52.5, 13.4}}, [&](const auto& placemarks, const auto& error) {
                answer.called = true;
                answer.placemarks = placemarks;
                answer.error = error;
            });
        }
        EXPECT_FALSE(answer.called) << "never answers inside the call";
        // The callback writes to the local answer, so it has to be delivered before this function
        // returns.
        runUntilIdle();
        EXPECT_TRUE(answer.called);
        return answer;
    }
};
}  // namespace

TEST_F(GeocoderTest, AnswersWhatWasScripted) {
    // Nothing is scripted yet, and the request then fails with no result found.
    auto none = ask();
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->code, static_cast<int>(LocationErrorCode::geocodeFoundNoResult));

    auto placemark = Placemark::fromJSON(
        {{"subLocality", "Mitte"}, {"street", "Unter den Linden 1"}, {"locality", "Berlin"}, {"country", 7}});
    ASSERT_TRUE(placemark);
    GeocoderScript::answerPlacemarks({*placemark});
    auto found = ask();
    EXPECT_FALSE(found.error);
    ASSERT_EQ(found.placemarks.size(), 1u);
    EXPECT_EQ(found.placemarks[0].subLocality, "Mitte");
    // The flat street key of the JSON turns up in the address dictionary as Street.
    EXPECT_EQ(found.placemarks[0].addressDictionary->at("Street"), "Unter den Linden 1");
    EXPECT_FALSE(found.placemarks[0].country) << "a part of another type is left out";
    // The JSON named no location; this latitude is the one ask() requested.
    EXPECT_DOUBLE_EQ(found.placemarks[0].location->coordinate.latitude, 52.5);

    // An empty list counts as success, unlike the unscripted request above.
    GeocoderScript::answerPlacemarks({});
    auto empty = ask();
    EXPECT_FALSE(empty.error);
    EXPECT_TRUE(empty.placemarks.empty());

    GeocoderScript::answerError(LocationError::make(LocationErrorCode::network));
    auto failed = ask();
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, 2);
    // One for each ask(), failed and empty answers included.
    EXPECT_EQ(GeocoderScript::requestCount(), 4);
}

TEST(Placemark, FromJSONRefusesNonObjects) {
    EXPECT_FALSE(Placemark::fromJSON(nlohmann::json::array()));
    EXPECT_FALSE(Placemark::fromJSON("Berlin"));
    auto withDictionary = Placemark::fromJSON({{"addressDictionary", {{"Street", 5}}}});
    ASSERT_TRUE(withDictionary);
    // Values inside a given dictionary keep their type, so the 5 stays a number.
    EXPECT_TRUE(withDictionary->addressDictionary->at("Street").is_number());
}
