#pragma once
// Test hooks of the process's stores, apart from their API: the standard user defaults and
// keychain are made once, in the data folder of their first use; a test case with a data folder
// of its own (several cases in one process) points them at it.

namespace platform::foundation {

class Keychain;

class StoreTestHooks {
public:
    // Points UserDefaults::standard() and Keychain::standard() at the files of the current
    // DataFolder and reads them from there; references already handed out follow.
    static void rebindStandardStores();

private:
    // Beside the keychain's own code, which knows its cache.
    static void rebindKeychain(Keychain& keychain);
};

}  // namespace platform::foundation
