/*
 * Maps nib names to builder functions and creates views from them. A Nib looks its name up only
 * when instantiated, so the builder has to be registered by then; an unknown name or a builder
 * that returns no view is logged and yields null.
 */
#include "platform/ui/Nib.hpp"

#include "platform/runtime/ConsoleLog.hpp"
#include "platform/ui/MainThread.hpp"

namespace platform::ui {

NibRegistry& NibRegistry::shared() {
    // Constructed on the first call, so it is ready even for registrations made during static
    // initialisation.
    static NibRegistry registry;
    return registry;
}

void NibRegistry::registerNib(const std::string& name, Builder builder) {
    // Registering a name again replaces its builder; an empty builder is ignored and leaves the
    // earlier one in place.
    if (builder) builders_[name] = std::move(builder);
}

const NibRegistry::Builder* NibRegistry::builder(const std::string& name) const {
    auto it = builders_.find(name);
    return it == builders_.end() ? nullptr : &it->second;
}

std::shared_ptr<View> Nib::instantiate() const {
    NV_UI_ASSERT_MAIN();
    const auto* build = NibRegistry::shared().builder(name_);
    if (!build) {
        runtime::consoleLog("Could not load NIB in bundle with name: ", name_);
        return nullptr;
    }
    auto view = (*build)();
    if (!view) runtime::consoleLog("NIB built no view: ", name_);
    return view;
}

}  // namespace platform::ui
