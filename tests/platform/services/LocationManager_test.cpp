/*
 * Checks how a location manager passes simulated device events to its delegate. Moves, batches of
 * fixes and failures are queued and handled when the run loop runs, so a test changes state,
 * drains the loop and then looks at the recorder. What arrives depends on the permission, the
 * service switch and whether updates are running at that moment, while the manager keeps the
 * latest position for itself. The manager does not keep its delegate alive.
 */
#include <gtest/gtest.h>

#include "platform/services/location/LocationDevice.hpp"
#include "platform/services/location/LocationManager.hpp"
#include "support/Harness.hpp"

using namespace platform::services;

namespace {
// Keeps each call as its own entry, so a test can tell one delivery of two fixes from two
// deliveries of one.
struct LocationRecordingDelegate : LocationManagerDelegate {
    std::vector<std::vector<Location>> updates;
    std::vector<LocationError> failures;
    void didUpdateLocations(LocationManager&, const std::vector<Location>& locations) override {
        updates.push_back(locations);
    }
    void didFailWithError(LocationManager&, const LocationError& error) override { failures.push_back(error); }
};

class LocationManagerTest : public testsupport::Harness {
protected:
    std::shared_ptr<LocationManager> manager = LocationManager::create();
    std::shared_ptr<LocationRecordingDelegate> delegate = std::make_shared<LocationRecordingDelegate>();
};
}  // namespace

TEST_F(LocationManagerTest, PromptAnswerStartsWaitingUpdatesWithTheDevicePosition) {
    LocationDevice::moveTo({52.52, 13.405});
    manager->setDelegate(delegate);
    manager->requestWhenInUseAuthorization();
    // Updates are asked for before the prompt is answered. The start has to be remembered and take
    // effect once the answer allows it, since nothing calls it again.
    manager->startUpdatingLocation();
    EXPECT_TRUE(delegate->updates.empty()) << "nothing arrives inside the calls";
    runUntilIdle();
    EXPECT_EQ(LocationServices::authorizationStatus(), static_cast<int>(LocationAuthorizationStatus::authorizedWhenInUse));
    ASSERT_EQ(delegate->updates.size(), 1u);
    EXPECT_DOUBLE_EQ(delegate->updates[0][0].coordinate.latitude, 52.52);
    ASSERT_TRUE(manager->location());
    EXPECT_DOUBLE_EQ(manager->location()->coordinate.longitude, 13.405);
    EXPECT_EQ(manager->whenInUseRequestCountForTesting(), 1);

    // Several fixes in one delivery: the manager's location is the last.
    LocationDevice::deliver({Location{{1, 1}}, Location{{2, 2}}});
    runUntilIdle();
    ASSERT_EQ(delegate->updates.size(), 2u);
    EXPECT_EQ(delegate->updates[1].size(), 2u);
    EXPECT_DOUBLE_EQ(manager->location()->coordinate.latitude, 2);
}

TEST_F(LocationManagerTest, StoppedOrDelegateLessManagersDropDeliveries) {
    LocationServices::setAuthorizationStatus(LocationAuthorizationStatus::authorizedWhenInUse);
    manager->setDelegate(delegate);
    manager->startUpdatingLocation();
    LocationDevice::moveTo({1, 2});
    // The move above has already queued a delivery. Whether updates run is judged when that
    // delivery is handled, so stopping here is enough to drop it.
    manager->stopUpdatingLocation();  // before the queued delivery runs
    runUntilIdle();
    EXPECT_TRUE(delegate->updates.empty());

    // Significant-change monitoring alone still receives positions.
    manager->startMonitoringSignificantLocationChanges();
    LocationDevice::moveTo({3, 4});
    runUntilIdle();
    EXPECT_EQ(delegate->updates.size(), 1u);

    manager->clearDelegate();
    LocationDevice::moveTo({5, 6});
    runUntilIdle();
    EXPECT_EQ(delegate->updates.size(), 1u);
    EXPECT_DOUBLE_EQ(manager->location()->coordinate.latitude, 5) << "the manager still tracks the position";

    // A delegate that is gone is not called.
    auto shortLived = std::make_shared<LocationRecordingDelegate>();
    manager->setDelegate(shortLived);
    LocationDevice::moveTo({7, 8});
    // The delivery is queued while the delegate lives and handled after it has gone, so the
    // manager must check at that later point. Nothing is left to inspect; the test passes by
    // getting through the loop.
    shortLived.reset();
    runUntilIdle();
    SUCCEED();
}

TEST_F(LocationManagerTest, RefusedPermissionOrServicesOffFailWithDenied) {
    struct Case {
        const char* name;
        bool servicesOn;
        LocationAuthorizationStatus answer;
    };
    // In the second case the user would agree, so the denied error can come just from the services
    // being off.
    for (const Case& c : {Case{"refused", true, LocationAuthorizationStatus::denied},
                          Case{"services off", false, LocationAuthorizationStatus::authorizedWhenInUse}}) {
        SCOPED_TRACE(c.name);
        LocationServices::setLocationServicesEnabled(c.servicesOn);
        // The first round leaves a refused status behind, and the second must not start from it.
        LocationServices::setAuthorizationStatus(LocationAuthorizationStatus::notDetermined);
        LocationDevice::setPermissionAnswer(c.answer);
        // With a position known, an empty list of updates is due to the refusal and not to a
        // device with nothing to report.
        LocationDevice::moveTo({1, 1});
        auto m = LocationManager::create();
        auto d = std::make_shared<LocationRecordingDelegate>();
        m->setDelegate(d);
        m->requestWhenInUseAuthorization();
        m->startUpdatingLocation();
        runUntilIdle();
        EXPECT_TRUE(d->updates.empty());
        ASSERT_FALSE(d->failures.empty());
        EXPECT_EQ(d->failures[0].code, static_cast<int>(LocationErrorCode::denied));
        EXPECT_FALSE(d->failures[0].localizedDescription.empty());
    }
}

TEST_F(LocationManagerTest, HardwareFailuresReachOnlyRunningUpdates) {
    LocationServices::setAuthorizationStatus(LocationAuthorizationStatus::authorizedWhenInUse);
    manager->setDelegate(delegate);
    // Nothing is running yet, so this failure is dropped. It must not be held back for the later
    // start either: the single failure seen at the end is the network one.
    LocationDevice::fail(LocationError::make(LocationErrorCode::locationUnknown));
    runUntilIdle();
    EXPECT_TRUE(delegate->failures.empty());
    manager->startUpdatingLocation();
    runUntilIdle();  // no position known yet: nothing arrives
    LocationDevice::fail(LocationError::make(LocationErrorCode::network));
    runUntilIdle();
    ASSERT_EQ(delegate->failures.size(), 1u);
    // The plain number pins the value of the network code, which a comparison with the enumerator
    // would let change unnoticed.
    EXPECT_EQ(delegate->failures[0].code, 2);
    EXPECT_TRUE(manager->isUpdatingLocation()) << "a failure does not stop updates";
}
