/*
 * Finds a registered factory by storyboard name, and by identifier for screens other than the
 * initial one, and runs it to build a controller. Both instantiate methods pass the result through
 * finish, which logs a null controller or else ties the new one to this storyboard. They belong on
 * the main thread.
 */
#include "platform/ui/Storyboard.hpp"

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/MainThread.hpp"

namespace platform::ui {

StoryboardRegistry& StoryboardRegistry::shared() {
    static StoryboardRegistry registry;
    return registry;
}

void StoryboardRegistry::registerScreen(const std::string& storyboard, const std::string& identifier,
                                        Factory factory) {
    // An empty factory is dropped and leaves an earlier registration in place, so a factory found
    // later can be called without a test.
    if (factory) screens_[{storyboard, identifier}] = std::move(factory);
}

void StoryboardRegistry::registerInitial(const std::string& storyboard, Factory factory) {
    if (factory) initials_[storyboard] = std::move(factory);
}

bool StoryboardRegistry::hasStoryboard(const std::string& storyboard) const {
    if (initials_.count(storyboard)) return true;
    // Pairs sort by storyboard first, so one storyboard's screens sit together and a single lookup
    // replaces a scan. The name must still be compared, because the search may land on the next
    // storyboard.
    auto it = screens_.lower_bound({storyboard, ""});
    return it != screens_.end() && it->first.first == storyboard;
}

bool StoryboardRegistry::hasScreen(const std::string& storyboard, const std::string& identifier) const {
    return screens_.count({storyboard, identifier}) != 0;
}

void StoryboardRegistry::removeAll() {
    screens_.clear();
    initials_.clear();
}

std::shared_ptr<ViewController> Storyboard::finish(std::shared_ptr<ViewController> controller,
                                                   const std::string& identifier) {
    if (!controller) {
        runtime::consoleLog("Storyboard built no screen: ", name_ + " / " + identifier);
        return nullptr;
    }
    // An empty identifier leaves whatever the factory put on the controller.
    if (!identifier.empty()) controller->storyboardIdentifier = identifier;
    // shared_from_this needs the storyboard to be owned by a shared_ptr, as named() makes it;
    // otherwise it throws.
    controller->setStoryboard(shared_from_this());
    return controller;
}

std::shared_ptr<ViewController> Storyboard::instantiateInitialViewController() {
    NV_UI_ASSERT_MAIN();
    auto& registry = StoryboardRegistry::shared();
    auto it = registry.initials_.find(name_);
    if (it == registry.initials_.end()) {
        // exists() is also true when just identified screens are registered, which tells a missing
        // initial screen from an unknown storyboard.
        runtime::consoleLog(exists() ? "Storyboard has no initial view controller: " : "Could not find a storyboard named: ",
                            name_);
        return nullptr;
    }
    auto factory = it->second;  // a factory may register more screens
    return finish(factory(), "");
}

std::shared_ptr<ViewController> Storyboard::instantiateViewController(const std::string& identifier) {
    NV_UI_ASSERT_MAIN();
    auto& registry = StoryboardRegistry::shared();
    auto it = registry.screens_.find({name_, identifier});
    if (it == registry.screens_.end()) {
        if (!exists())
            runtime::consoleLog("Could not find a storyboard named: ", name_);
        else
            runtime::consoleLog("Storyboard doesn't contain a view controller with identifier: ",
                                name_ + " / " + identifier);
        return nullptr;
    }
    // Copied because a factory that replaces its own entry or clears the registry would otherwise
    // destroy the function while it runs.
    auto factory = it->second;
    return finish(factory(), identifier);
}

}  // namespace platform::ui
