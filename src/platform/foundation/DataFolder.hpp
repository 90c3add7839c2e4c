#pragma once
// Where the process keeps its files: user defaults, keychain, caches, the realtime-database
// file. Set once at start-up (the executable's --data option, a test's fresh folder); the
// stores made after that use it.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

class DataFolder {
public:
    // $NORVANTA_DATA, else ./norvanta-data, until set.
    static std::filesystem::path path();
    // Creates the folder if needed (createPrivateFolders); false (and nothing changed, errno
    // saying why) when it cannot be created.
    static bool set(const std::filesystem::path& folder);
};

// Creates the folder and every missing one above it, each readable by its owner alone (0700):
// what the data folder holds is the user's. A folder that exists keeps its mode. True when
// the path is a folder afterwards; otherwise errno says why (ENOTDIR: a file has its name or
// the name of a folder above it).
bool createPrivateFolders(const std::filesystem::path& folder);
// How far an atomic write is made to last before it returns: through a power cut (flushed to
// the disk first), or through the process being killed (left in the system's cache, and spared
// the time a disk takes to flush).
enum class WriteDurability { powerCut, processKill };
// Writes a whole file so that readers see the old or the new content, never a mix:
// a temporary file in the same folder (made as createPrivateFolders does when missing),
// flushed (unless only `processKill` is asked), then renamed over the target. `mode` sets the
// permission bits the file is created with: the owner's alone unless asked otherwise, since
// what the data folder holds (addresses, tokens, messages) is the user's. False when anything
// fails, with the target untouched and errno saying why.
bool writeFileAtomically(const std::filesystem::path& target, const std::string& content, unsigned mode = 0600,
                         WriteDurability durability = WriteDurability::powerCut);
// Removes what interrupted atomic writes left behind (a process that ended between writing
// the temporary file and renaming it) from the folder and its "caches". Only for the folder's
// owner (DataFolderLock): another process's write in progress looks the same. The count removed.
std::size_t removeInterruptedWrites(const std::filesystem::path& folder);
// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace platform::foundation
