/*
 * Keeps the device switch and the authorisation as two process-wide atomics, so they need no lock.
 * Two reads in a row are not one snapshot, and setting a value notifies no manager.
 */
#include "platform/services/location/LocationServices.hpp"

#include <atomic>

namespace platform::services {

namespace {
std::atomic<bool> servicesEnabled{true};
std::atomic<int> authorization{static_cast<int>(LocationAuthorizationStatus::notDetermined)};
}  // namespace

bool LocationServices::locationServicesEnabled() { return servicesEnabled.load(); }
int LocationServices::authorizationStatus() { return authorization.load(); }
void LocationServices::setLocationServicesEnabled(bool on) { servicesEnabled.store(on); }
void LocationServices::setAuthorizationStatus(int rawValue) { authorization.store(rawValue); }

}  // namespace platform::services
