// How the terminal prints the screen: for people, once the work settled, as its changes when
// the screen stays; for programs, every change whole. Time is the manual clock's.
#include <gtest/gtest.h>

#include "app/shell/ScreenPrinter.hpp"
#include "support/Harness.hpp"

using norvanta::ScreenPrinter;

namespace {

const std::string kStart = "== MainViewController ==\n  [btnLogin] button \"Mit E-Mail anmelden\"\n";
const std::string kLoginHeader = "== LoginViewController ==  (NavigationController > LoginViewController)\n";
const std::string kLoginRows = "  [tfEmail] textField \"\"\n  [tfPassword] textField \"\"\n  [btnLogin] button \"Anmelden\"\n";
const std::string kLogin = kLoginHeader + kLoginRows;
const std::string kLoginTyped =
    kLoginHeader + "  [tfEmail] textField \"anna@example.org\"\n  [tfPassword] textField \"\"\n  [btnLogin] button \"Anmelden\"\n";
const std::string kLoginBusy = kLoginTyped + "  [hud] view\n";
const std::string kGridHeader = "== ZoriZodViewController ==\n  [collectionView] collection items=2\n";
const std::string kGrid = kGridHeader + "  [collectionView[0].lblOInline] label \"\"\n  [collectionView[1].lblOInline] label \"\"\n";
const std::string kGridOnline =
    kGridHeader + "  [collectionView[0].lblOInline] label \"Offline\"\n  [collectionView[1].lblOInline] label \"Offline\"\n";

class ScreenPrinterTest : public testsupport::Harness {
protected:
    ScreenPrinter& printer(bool json = false) {
        printer_ = std::make_unique<ScreenPrinter>(
            json, [this] { return shown; }, [this](const std::string& text) { printed.push_back(text); });
        return *printer_;
    }
    // A burst of work ends with `screen` on the window, `after` seconds later.
    void burst(const std::string& screen, double after = 0.05) {
        advance(after);
        shown = screen;
        printer_->burstEnded();
    }

    std::optional<std::string> shown = kStart;
    std::vector<std::string> printed;
    std::unique_ptr<ScreenPrinter> printer_;
};

}  // namespace

TEST_F(ScreenPrinterTest, AReaderSeesEachScreenOnceWhenTheWorkSettledAndChangesOnItAsTheirLines) {
    auto& p = printer();
    ASSERT_TRUE(p.printWhole());
    burst(kLogin);
    EXPECT_EQ(printed.size(), 1u) << "held while the work may go on";
    advance(ScreenPrinter::kQuietSeconds);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1], kLogin);

    burst(kLoginTyped);
    advance(ScreenPrinter::kQuietSeconds);
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[2], "~~ changes on LoginViewController ~~\n  [tfEmail] textField \"anna@example.org\"\n");

    // The login: the overlay, the next screen and its data come in bursts close together.
    burst(kLoginBusy);
    burst(kGrid, 0.1);
    burst(kGridOnline, 0.2);
    EXPECT_EQ(printed.size(), 3u);
    advance(ScreenPrinter::kQuietSeconds);
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[3], kGridOnline) << "another screen prints whole, once";

    // An overlay that comes and goes again before the screen is still prints nothing.
    burst(kGridOnline + "  [hud] view\n");
    burst(kGridOnline);
    advance(10);
    EXPECT_EQ(printed.size(), 4u);
    EXPECT_TRUE(p.printWhole());
    EXPECT_EQ(printed.back(), kGridOnline) << "show prints the whole screen";
}

TEST_F(ScreenPrinterTest, AHeldChangeIsPrintedBeforeTheNextCommandAndAtTheLatestAfterTheLongestHold) {
    auto& p = printer();
    shown = kLoginTyped;
    ASSERT_TRUE(p.printWhole());
    burst(kLoginBusy);
    p.flush();  // the next command comes while the overlay is up: the reader sees it first
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[1], "~~ changes on LoginViewController ~~\n  [hud] view\n");
    burst(kLoginTyped);
    p.flush();
    EXPECT_EQ(printed.back(), "~~ changes on LoginViewController ~~\n  [hud] view — gone\n");
    p.flush();
    EXPECT_EQ(printed.size(), 3u) << "nothing held, nothing printed";

    // Most of the screen changed: it prints whole.
    burst(kLoginHeader + "  [tfEmail] textField \"a\"\n  [tfPassword] textField \"b\"\n  [btnLogin] button \"Anmelden\"\n");
    p.flush();
    EXPECT_EQ(printed.back().rfind("== LoginViewController ==", 0), 0u) << printed.back();

    // Lines added to a screen the reader has print as changes, however many: the launch's
    // grid printed with its overlay, then filled by the reply.
    const std::string typed = kLoginHeader + "  [tfEmail] textField \"a\"\n  [tfPassword] textField \"b\"\n";
    const std::string overlay = "  [hud] view\n";
    const std::string rows = "  [row0] label \"Anna\"\n  [row1] label \"Bernd\"\n  [row2] label \"Clara\"\n"
                             "  [row3] label \"Dirk\"\n";
    burst(typed + overlay);
    p.flush();
    burst(typed + rows);
    p.flush();
    EXPECT_EQ(printed.back(), "~~ changes on LoginViewController ~~\n" + rows + "  [hud] view — gone\n");

    // A screen that never stands still is printed all the same.
    const std::size_t before = printed.size();
    double elapsed = 0;
    for (int n = 0; printed.size() == before && n < 100; ++n) {
        burst(kLoginHeader + "  [lblTimer] label \"" + std::to_string(n) + "\"\n" + kLoginRows, 0.1);
        elapsed += 0.1;
    }
    EXPECT_EQ(printed.size(), before + 1);
    EXPECT_NEAR(elapsed, ScreenPrinter::kLongestHoldSeconds + 0.1, 0.15);
}

TEST_F(ScreenPrinterTest, ForProgramsEveryChangePrintsWholeAtTheEndOfItsBurst) {
    auto& p = printer(true);
    shown = R"({"screen":"LoginViewController","elements":[]})";
    ASSERT_TRUE(p.printWhole());
    burst(R"({"screen":"LoginViewController","elements":[{"id":"hud"}]})");
    burst(R"({"screen":"ZoriZodViewController","elements":[]})");
    burst(R"({"screen":"ZoriZodViewController","elements":[]})");
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[1], R"({"screen":"LoginViewController","elements":[{"id":"hud"}]})");
    EXPECT_EQ(printed[2], R"({"screen":"ZoriZodViewController","elements":[]})");
}
