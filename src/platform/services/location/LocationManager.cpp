/*
 * Passes positions and failures from one process-wide device record to the delegates of the live
 * managers. create() enters a manager in the record's weak list; LocationDevice then posts a job
 * for each live one, and the job checks the manager's state again when it runs. A start posts
 * serviceStart(), which delivers the known position, fails on a refusal, or leaves the manager
 * waiting for the prompt's answer or a new position. The record has no lock, so all of this
 * belongs to the main thread.
 */
#include "platform/services/location/LocationManager.hpp"

#include "platform/services/location/LocationDevice.hpp"

#include <algorithm>

#include "platform/runtime/CallTrace.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace platform::services {

namespace {

struct Device {
    std::vector<std::weak_ptr<LocationManager>> managers;
    std::optional<Location> position;
    LocationAuthorizationStatus answer = LocationAuthorizationStatus::authorizedWhenInUse;
};

// Main thread only, like the managers themselves.
Device& device() {
    static Device d;
    return d;
}

// Drops expired entries and returns strong references, so the managers stay alive while the caller
// loops, and a manager created from a delegate call cannot disturb that loop.
std::vector<std::shared_ptr<LocationManager>> liveManagers() {
    auto& list = device().managers;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
    std::vector<std::shared_ptr<LocationManager>> out;
    for (const auto& weak : list)
        if (auto strong = weak.lock()) out.push_back(std::move(strong));
    return out;
}

// Not the opposite of refused(): with the services on, notDetermined or a raw value outside the
// enum, such as 7, makes both false, and a start then neither delivers nor fails.
bool authorised() {
    if (!LocationServices::locationServicesEnabled()) return false;
    int status = LocationServices::authorizationStatus();
    return status == static_cast<int>(LocationAuthorizationStatus::authorizedAlways) ||
           status == static_cast<int>(LocationAuthorizationStatus::authorizedWhenInUse);
}

bool refused() {
    if (!LocationServices::locationServicesEnabled()) return true;
    int status = LocationServices::authorizationStatus();
    return status == static_cast<int>(LocationAuthorizationStatus::denied) ||
           status == static_cast<int>(LocationAuthorizationStatus::restricted);
}

// Holds the manager weakly while the work waits, so a queued job does not prolong its life. The
// strong reference taken inside keeps it alive through the work, even if the delegate lets go of
// the last other one.
void postToManager(const std::shared_ptr<LocationManager>& manager, std::function<void(LocationManager&)> work) {
    runtime::RunLoop::main().post([weak = std::weak_ptr<LocationManager>(manager), work = std::move(work)] {
        if (auto strong = weak.lock()) work(*strong);
    });
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::create() {
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<LocationManager> manager(new LocationManager());
    device().managers.push_back(manager);
    return manager;
}

LocationManager::~LocationManager() = default;

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
    runtime::traceCall(delegate.expired() ? "location.clearDelegate" : "location.setDelegate");
    delegate_ = std::move(delegate);
}

void LocationManager::requestWhenInUseAuthorization() {
    runtime::traceCall("location.requestWhenInUseAuthorization");
    ++whenInUseRequests_;
    if (LocationServices::authorizationStatus() != static_cast<int>(LocationAuthorizationStatus::notDetermined)) return;
    // The prompt: the user answers later, on the main queue.
    runtime::RunLoop::main().post([] {
        // Checked again because two requests made before the first job runs both post one; once
        // the first has set an answer, the second must leave it alone.
        if (LocationServices::authorizationStatus() != static_cast<int>(LocationAuthorizationStatus::notDetermined))
            return;
        LocationServices::setAuthorizationStatus(device().answer);
        for (auto& manager : liveManagers()) manager->serviceStart();
    });
}

void LocationManager::startMonitoringSignificantLocationChanges() {
    runtime::traceCall("location.startMonitoringSignificantLocationChanges");
    monitoringSignificant_ = true;
}

void LocationManager::stopMonitoringSignificantLocationChanges() {
    runtime::traceCall("location.stopMonitoringSignificantLocationChanges");
    monitoringSignificant_ = false;
}

void LocationManager::startUpdatingLocation() {
    runtime::traceCall("location.startUpdatingLocation");
    updating_ = true;
    // Set by every start, so starting again while updates run delivers the known position once
    // more. Two starts in a row still give one delivery, because the first job clears the flag.
    awaitingStart_ = true;
    postToManager(shared_from_this(), [](LocationManager& m) { m.serviceStart(); });
}

void LocationManager::stopUpdatingLocation() {
    runtime::traceCall("location.stopUpdatingLocation");
    updating_ = false;
}

void LocationManager::serviceStart() {
    if (!updating_ || !awaitingStart_) return;
    if (authorised()) {
        if (auto position = device().position) deliver({*position});
    } else if (refused()) {
        fail(LocationError::make(LocationErrorCode::denied));
    }
    // Not determined yet: waits for the prompt's answer.
}

void LocationManager::deliver(const std::vector<Location>& locations) {
    if (!receivesPositions() || locations.empty() || !authorised()) return;
    // The state is stored before the delegate is called, so the delegate sees the new location()
    // and can stop or restart updates without its change being overwritten here.
    location_ = locations.back();
    awaitingStart_ = false;
    if (auto d = delegate()) d->didUpdateLocations(*this, locations);
}

void LocationManager::fail(const LocationError& error) {
    if (!updating_) return;
    awaitingStart_ = false;
    if (auto d = delegate()) d->didFailWithError(*this, error);
}

void LocationDevice::setPermissionAnswer(LocationAuthorizationStatus answer) { device().answer = answer; }

void LocationDevice::moveTo(LocationCoordinate2D coordinate) {
    Location location;
    location.coordinate = coordinate;
    location.timestamp = runtime::RunLoop::main().clock()->wallTime();
    deliver({location});
}

void LocationDevice::deliver(std::vector<Location> locations) {
    if (locations.empty()) return;
    device().position = locations.back();
    for (auto& manager : liveManagers())
        postToManager(manager, [locations](LocationManager& m) { m.deliver(locations); });
}

void LocationDevice::fail(LocationError error) {
    for (auto& manager : liveManagers())
        postToManager(manager, [error](LocationManager& m) { m.fail(error); });
}

std::optional<Location> LocationDevice::position() { return device().position; }

// The list of managers, jobs already posted and the authorisation status stay as they are.
void LocationDevice::reset() {
    device().position.reset();
    device().answer = LocationAuthorizationStatus::authorizedWhenInUse;
}

}  // namespace platform::services
