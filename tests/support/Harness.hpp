#pragma once
// The test harness: a test case may run in its own process or after others in one process, so
// this fixture puts the process-wide singletons it knows back to a fresh launch, gives the case
// a fresh data folder (the standard stores follow it), a manual clock and the locale en_US in
// UTC before anything reads them, and helpers to pump the main run loop. A case fails when a
// screen it showed in German looked up a text the German table lacks.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/runtime/Clock.hpp"
#include "platform/runtime/RunLoop.hpp"

namespace testsupport {

// A folder under the system temp folder, removed when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class Harness : public ::testing::Test {
protected:
    Harness();
    ~Harness() override;

    platform::runtime::RunLoop& loop() { return platform::runtime::RunLoop::main(); }
    platform::runtime::ManualClock& clock() { return *clock_; }
    const std::filesystem::path& dataFolder() const { return data_.path(); }

    // Pumps the main queue until the predicate holds; fails the test after the real-time limit.
    bool runUntil(const std::function<bool()>& predicate, double realSeconds = 30.0);
    std::size_t runUntilIdle() { return loop().runUntilIdle(); }
    void advance(double seconds) { loop().advance(seconds); }

private:
    TempFolder data_;
    std::shared_ptr<platform::runtime::ManualClock> clock_;
};

}  // namespace testsupport
