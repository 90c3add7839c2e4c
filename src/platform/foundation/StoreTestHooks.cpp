/*
 * Points the process-wide stores at the current data folder, in place.
 */
#include "platform/foundation/StoreTestHooks.hpp"

#include "platform/foundation/DataFolder.hpp"
#include "platform/foundation/Keychain.hpp"
#include "platform/foundation/UserDefaults.hpp"

namespace platform::foundation {

void StoreTestHooks::rebindStandardStores() {
    auto& defaults = UserDefaults::standard();
    {
        // Held across the path changes and the load, so other holders of this mutex see no
        // half-made switch.
        std::lock_guard lock(defaults.mutex_);
        defaults.file_ = DataFolder::path() / "defaults.json";
        // "defaults.json" gives the sibling folder "defaults.data".
        defaults.blobFolder_ = defaults.file_.parent_path() / (defaults.file_.stem().string() + ".data");
        defaults.loadLocked();
    }
    rebindKeychain(Keychain::standard());
}

}  // namespace platform::foundation
