// The screen as a person reads it in the terminal (no --json): an e-mail login against the
// development back end, typed a command at a time after the screen before it was printed.
#include <algorithm>

#include <gtest/gtest.h>

#include "AppSession.hpp"
#include "support/ChildProcess.hpp"
#include "support/Harness.hpp"

#if defined(NORVANTA_EXECUTABLE) && defined(NORVANTA_DEVBACKEND)

using testsupport::ChildProcess;

namespace {

bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

class TerminalScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_ = e2e::startDevBackend(data.path() / "backend", true);
        ASSERT_FALSE(backend_.link.empty()) << backend_.process->errorOutput();
    }
    // Reads until a line starting with `prefix`; false when none came.
    static bool readUntil(ChildProcess& app, const std::string& prefix) {
        bool found = app.readUntil([&](const std::string& line) { return startsWith(line, prefix); }).has_value();
        EXPECT_TRUE(found) << "no line " << prefix << "; stderr: " << app.errorOutput();
        return found;
    }
    // The lines of the screen printed after the header just read, up to the blank line that ends it.
    static std::vector<std::string> restOfScreen(ChildProcess& app) {
        std::vector<std::string> lines;
        for (auto line = app.readLine(); line && !line->empty(); line = app.readLine()) lines.push_back(*line);
        return lines;
    }
    static long count(const std::vector<std::string>& lines, const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return startsWith(l, prefix); });
    }

    testsupport::TempFolder data;
    e2e::StartedService backend_;
};

}  // namespace

TEST_F(TerminalScreensTest, ALoginShowsEachScreenOnceItsChangesAsLinesAndRowsAndTabsAsAPersonReadsThem) {
    ChildProcess app(NORVANTA_EXECUTABLE, {"--data", (data.path() / "app").string(), "--backend", backend_.link,
                                           "--website", backend_.link, "--location-services", "off"});
    ASSERT_TRUE(readUntil(app, "== MainViewController"));
    app.write("tap btnLogin\n");
    ASSERT_TRUE(readUntil(app, "== LoginViewController"));
    app.write("type tfEmail anna@example.org\n");
    ASSERT_TRUE(readUntil(app, "~~ changes on LoginViewController ~~"));
    ASSERT_TRUE(readUntil(app, "  [tfEmail] textField \"anna@example.org\""));
    app.write("type tfPassword walkies\n");
    ASSERT_TRUE(readUntil(app, "~~ changes on LoginViewController ~~"));
    app.write("tap btnLogin\n");
    // The grid, once its partners came: the progress overlay, the empty grid and the filled
    // one come close together.
    ASSERT_TRUE(readUntil(app, "  [collectionView[2].lblUsername]"));
    const std::vector<std::string> login = app.output();
    EXPECT_EQ(count(login, "== MainViewController"), 1);
    EXPECT_EQ(count(login, "== LoginViewController"), 1) << "typing prints the lines it changed";
    EXPECT_LE(count(login, "== ZoriZodViewController"), 2) << "the overlay and the grid's data are no screens of their own";

    app.write("show\n");
    ASSERT_TRUE(readUntil(app, "== ZoriZodViewController"));
    auto screen = restOfScreen(app);
    auto at = [&](const std::string& prefix) {
        return std::find_if(screen.begin(), screen.end(), [&](const std::string& l) { return startsWith(l, prefix); }) -
               screen.begin();
    };
    // Rows top to bottom, nearest partner first.
    EXPECT_LT(at("  [collectionView] collection items=3"), at("  [collectionView[0]] cell"));
    EXPECT_LT(at("  [collectionView[0].lblUsername] label \"Bernd"), at("  [collectionView[1]] cell"));
    EXPECT_LT(at("  [collectionView[1].lblUsername] label \"Clara"), at("  [collectionView[2]] cell"));
    EXPECT_LT(at("  [collectionView[2].lblUsername] label \"Dirk"), static_cast<long>(screen.size()));
    // Each tab names the screen it opens.
    EXPECT_LT(at("  [btnSearch] button \"ZoriZodViewController\""), static_cast<long>(screen.size()));
    EXPECT_LT(at("  [btnFavourite] button \"FavouriteViewController\""), static_cast<long>(screen.size()));
    EXPECT_LT(at("  [btnSetting] button \"SetingViewController\""), static_cast<long>(screen.size()));

    // The settings list, top to bottom.
    app.write("tap btnSetting\n");
    ASSERT_TRUE(readUntil(app, "== SetingViewController"));
    std::vector<int> rows;
    for (const auto& line : restOfScreen(app))
        if (startsWith(line, "  [tableView[") && line.find("].") == std::string::npos)
            rows.push_back(std::stoi(line.substr(std::string("  [tableView[").size())));
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    app.write("quit\n");
    EXPECT_EQ(app.wait(), 0) << app.errorOutput();
}

#endif
