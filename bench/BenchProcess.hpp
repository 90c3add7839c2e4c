#pragma once
// What a benchmark program of the database or the screens sets up once: a data folder of its
// own, no console echo (the data managers log every send), and the main run loop on this thread.
#include "platform/foundation/DataFolder.hpp"
#include "platform/runtime/ConsoleLog.hpp"
#include "platform/runtime/RunLoop.hpp"
#include "support/Harness.hpp"

namespace benchsupport {

struct BenchProcess {
    testsupport::TempFolder folder;
    BenchProcess() {
        platform::runtime::setConsoleEcho(false);
        platform::foundation::DataFolder::set(folder.path());
        platform::runtime::RunLoop::main().bindToCurrentThread();
    }
};

}  // namespace benchsupport
