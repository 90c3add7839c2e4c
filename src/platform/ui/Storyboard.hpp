#pragma once
// Storyboards: named sets of screen builders. The application registers, from a function at
// start-up, a factory per (storyboard name, identifier) and one for each storyboard's initial
// screen; a factory makes the controller, whose loadView() builds its view tree (identifiers
// set to outlet names, texts localised). Instantiating sets the controller's storyboard and
// identifier. An unknown storyboard or identifier gives no controller and a log line, never
// a crash.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/ui/ViewController.hpp"

namespace platform::ui {

class StoryboardRegistry {
public:
    using Factory = std::function<std::shared_ptr<ViewController>()>;
    static StoryboardRegistry& shared();

    // A later registration under the same names replaces the earlier one.
    void registerScreen(const std::string& storyboard, const std::string& identifier, Factory factory);
    void registerInitial(const std::string& storyboard, Factory factory);
    bool hasStoryboard(const std::string& storyboard) const;
    bool hasScreen(const std::string& storyboard, const std::string& identifier) const;
    void removeAll();

private:
    friend class Storyboard;
    StoryboardRegistry() = default;
    std::map<std::pair<std::string, std::string>, Factory> screens_;
    std::map<std::string, Factory> initials_;
};

class Storyboard : public std::enable_shared_from_this<Storyboard> {
public:
    explicit Storyboard(std::string name) : name_(std::move(name)) {}
    // A new storyboard object on every call (as the platform gives).
    static std::shared_ptr<Storyboard> named(std::string name) { return std::make_shared<Storyboard>(std::move(name)); }

    const std::string& name() const { return name_; }
    bool exists() const { return StoryboardRegistry::shared().hasStoryboard(name_); }

    std::shared_ptr<ViewController> instantiateInitialViewController();
    std::shared_ptr<ViewController> instantiateViewController(const std::string& identifier);

private:
    std::shared_ptr<ViewController> finish(std::shared_ptr<ViewController> controller, const std::string& identifier);
    std::string name_;
};

}  // namespace platform::ui
