#include "app/foundation/platform_services.h"
#include "app/foundation/qt_platform_services.h"
#include "app/foundation/symbol_icons.h"
#include "app/foundation/testing/offscreen_harness.h"

#include <QImage>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace pelko::app {
namespace {

TEST(URLOpener, OpensOnlyAbsoluteWebURLsWithAHost) {
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://claude.ai/login?code=1", true},
        {"http://127.0.0.1:8080/usage", true},
        {"HTTPS://Example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"x-apple.systempreferences:com.apple.preference", false},
        {"ftp://example.com/file", false},
        {"https://", false},
        {"https:///path-only", false},
        {"//example.com/relative", false},
        {"example.com", false},
        {"", false},
        {"https://exa mple.com", false},
    };
    RecordingURLOpener opener;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(isOpenableWebURL(c.url), c.opens) << c.url;
        EXPECT_EQ(opener.open(c.url), c.opens) << c.url;
        if (c.opens)
            expected.emplace_back(c.url);
    }
    EXPECT_EQ(opener.opened, expected);
}

TEST(Pasteboard, TheDesktopPasteboardHoldsThePlainTextLastPut) {
    QtPasteboard pasteboard;
    pasteboard.setString("first");
    // The second put replaces the first text and does not add to it.
    pasteboard.setString("npm install -g @example/cli");
    EXPECT_EQ(pasteboard.string(), "npm install -g @example/cli");
}

TEST(Haptics, CountingHapticsCountEachKind) {
    CountingHaptics haptics;
    haptics.play(Haptic::approved);
    haptics.play(Haptic::failed);
    haptics.play(Haptic::approved);
    EXPECT_EQ(haptics.approved, 2);
    EXPECT_EQ(haptics.failed, 1);
    NoHaptics none;
    none.play(Haptic::failed); // plays nothing, and is allowed to
}

TEST(ApplicationState, ObserversHearChangesUntilTheyLetGo) {
    ManualApplicationState state;
    std::vector<ApplicationActivity> heard;
    auto subscription = state.observe([&](ApplicationActivity a) { heard.push_back(a); });
    state.set(ApplicationActivity::background);
    subscription.cancel();
    state.set(ApplicationActivity::active);
    // Exactly one entry shows two things: observe does not report the current state on
    // subscribing, and the change to active after cancel is not heard.
    EXPECT_EQ(heard, std::vector<ApplicationActivity>{ApplicationActivity::background});

    QtApplicationState desktop;
    auto kept = desktop.observe([](ApplicationActivity) {});
    (void)desktop.activity();
}

TEST(SymbolIcons, EverySymbolShowsSomethingWithoutAnIconTheme) {
    for (const char* symbol :
         {"exclamationmark.triangle", "ellipsis.circle", "plus",
          "person.crop.circle.badge.checkmark", "doc.on.doc", "checkmark.circle", "xmark.circle",
          "arrow.clockwise", "link", "info.circle", "checkmark", "pause", "pause.circle",
          "network.slash"}) {
        EXPECT_TRUE(isKnownSymbol(symbol)) << symbol;
        EXPECT_FALSE(symbolIcon(symbol).pixmap(16, 16).isNull()) << symbol;
        // The fallback is also asked for directly, so it is checked whichever source symbolIcon
        // draws from.
        EXPECT_FALSE(fallbackSymbolIcon(symbol).pixmap(16, 16).isNull()) << symbol;
    }
    EXPECT_FALSE(isKnownSymbol("no.such.symbol"));
    // An unknown name still gets a visible icon, so callers need not test isKnownSymbol first.
    EXPECT_FALSE(symbolIcon("no.such.symbol").pixmap(16, 16).isNull());
}

// A status mark is a drawing of its own: not the dot an unknown name gets, and not its sibling's.
TEST(SymbolIcons, StatusMarksAreDrawnApartFromTheDotAndEachOther) {
    const auto image = [](std::string_view symbol) {
        // QImage compares by pixel content, which makes the checks below about the drawings
        // themselves.
        return symbolIcon(symbol).pixmap(32, 32).toImage();
    };
    const QImage dot = image("no.such.symbol");
    const std::vector<std::string_view> marks = {"checkmark", "pause", "pause.circle",
                                                 "checkmark.circle", "network.slash"};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_NE(image(marks[i]), dot) << marks[i];
        // Starting at i + 1 compares each pair once and never a mark with itself: five marks give
        // ten pairs.
        for (std::size_t j = i + 1; j < marks.size(); ++j)
            EXPECT_NE(image(marks[i]), image(marks[j])) << marks[i] << " " << marks[j];
    }
}

} // namespace
} // namespace pelko::app
