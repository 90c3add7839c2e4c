#pragma once
// Nibs: named builders of a view (a cell, a popup). The application registers each nib's
// builder by name (from a function, at start-up); instantiating builds a new view tree, with
// identifiers set to the outlet names and texts localised by the builder. An unknown nib name
// gives no view and a log line, never a crash.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/View.hpp"

namespace platform::ui {

class NibRegistry {
public:
    using Builder = std::function<std::shared_ptr<View>()>;
    static NibRegistry& shared();

    // A later registration under the same name replaces the earlier one.
    void registerNib(const std::string& name, Builder builder);
    bool contains(const std::string& name) const { return builders_.count(name) != 0; }
    const Builder* builder(const std::string& name) const;
    void removeAll() { builders_.clear(); }

private:
    NibRegistry() = default;
    std::map<std::string, Builder> builders_;
};

class Nib {
public:
    explicit Nib(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<Nib> named(std::string name) { return std::make_shared<Nib>(std::move(name)); }

    const std::string& name() const { return name_; }
    bool exists() const { return NibRegistry::shared().contains(name_); }
    // A new view tree; none (and a log line) when no nib has this name.
    std::shared_ptr<View> instantiate() const;

    // The first view of the nib as T; none when the nib is missing or its view is no T.
    template <typename T>
    static std::shared_ptr<T> load(const std::string& name) {
        return std::dynamic_pointer_cast<T>(Nib(name).instantiate());
    }

private:
    std::string name_;
};

}  // namespace platform::ui
