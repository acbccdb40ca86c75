#include "app/design_system/pelko_artwork.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/symbol_icons.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core/platform/logger.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelko::app {
namespace {

using testing::lightAndDarkPalettes;
using testing::ScopedPalette;

// The first member is the text key: a button built from this text is expected to carry it
// unchanged in its textKey, so the key here and the one in the capsule test must be edited
// together.
constexpr platform::LocalizedText kRemove{"g.b21b4e1091ba81756895", "Remove Account",
                                          "test: a destructive button"};
constexpr platform::LocalizedText kCancel{"g.a9ccbd87fda3e283a346", "Cancel", "test: cancel"};

TEST(DesignSystem, CapsuleButtonsCarryTheirFormAndActionWeight) {
    struct Case {
        CapsuleForm form;
        NodeTone tone;
    };
    // The form decides the tone, and capsuleForm() must read the same form back from the finished
    // node, so the mapping has to hold in both directions.
    for (const Case& c : {Case{CapsuleForm::primary, NodeTone::Accent},
                          Case{CapsuleForm::secondary, NodeTone::Normal},
                          Case{CapsuleForm::destructive, NodeTone::Destructive}}) {
        Node button = capsuleButton("b", kRemove, nullptr, c.form);
        EXPECT_EQ(button.tone, c.tone);
        EXPECT_EQ(capsuleForm(button), c.form);
        EXPECT_EQ(button.component, "capsuleButton");
        EXPECT_EQ(button.textKey, "g.b21b4e1091ba81756895");
    }
    // Weight is separate from form: these buttons are built without a form argument, and it is the
    // defaultAction or cancelAction wrapper that sets the weight.
    EXPECT_EQ(defaultAction(capsuleButton("b", kRemove, nullptr)).weight, ActionWeight::Default);
    EXPECT_EQ(cancelAction(capsuleButton("b", kRemove, nullptr)).weight, ActionWeight::Cancel);
}

TEST(DesignSystem, EveryCapsuleAndAccentTextReadsAtFourAndAHalfToOne) {
    // Pins the scale of contrastRatio before the thresholds below rely on it. With relative
    // luminance 1 for white and 0 for black, (1 + 0.05) / (0 + 0.05) = 21, and two equal colours
    // give 1.
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    for (const CapsuleForm form :
         {CapsuleForm::primary, CapsuleForm::secondary, CapsuleForm::destructive}) {
        const CapsuleColors colors = capsuleColors(form);
        EXPECT_GE(contrastRatio(colors.ground, colors.ink), 4.5) << static_cast<int>(form);
    }
    // Accent and danger words sit on the window's ground.
    const QColor window = QApplication::palette().color(QPalette::Window);
    // The window colour comes from the application palette at run time, so a palette left behind
    // by another test would change what is measured here.
    for (const PelkoColor tone : {PelkoColor::poppy, PelkoColor::danger})
        EXPECT_GE(contrastRatio(pelkoColor(tone), window), 4.5) << static_cast<int>(tone);
}

TEST(DesignSystem, ACapsuleShowsItsFocusRingWithoutChangingSize) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    view.setNode(group("row", NodeRole::Row,
                       {capsuleButton("a", kCancel, nullptr, CapsuleForm::primary),
                        capsuleButton("b", kCancel, nullptr, CapsuleForm::secondary)}));
    view.show();
    view.activateWindow();
    // A widget gains real keyboard focus only in the active window. Without this wait hasFocus()
    // could still be false further down and the ring would not be drawn.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* a = view.findChild<QPushButton*>("a");
    auto* b = view.findChild<QPushButton*>("b");
    ASSERT_TRUE(a && b);
    // Taken before focus moves, as the reference for the size check after b has gained its ring.
    const QSize secondary = b->size();
    // Focusing b first also makes sure that a does not hold the focus when its "before" picture is
    // grabbed. Otherwise both pictures of a could show the ring and compare equal.
    b->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_EQ(b->size(), secondary) << "the ring takes the place of the secondary's edge";
    EXPECT_EQ(a->size(), b->size()) << "primary and secondary share one shape";
    const QImage before = a->grab().toImage();
    a->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // Stops here if the focus did not arrive, so that a failed picture comparison below points at
    // the drawing and not at the focus.
    ASSERT_TRUE(a->hasFocus());
    const QImage focused = a->grab().toImage();
    EXPECT_EQ(focused.size(), before.size());
    EXPECT_NE(focused, before) << "the focus ring is drawn";
    view.hide();
    testing::OffscreenApplication::drainEvents();
}

// A dark palette as a desktop's dark theme sets it, put back when the test ends.
class DarkPalette {
  public:
    // The current palette is copied before it is replaced. An object of this class must therefore
    // be created before the widgets that should see the dark colours.
    DarkPalette() : saved_(QApplication::palette()) {
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x20));
        dark.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
        dark.setColor(QPalette::Base, QColor(0x16, 0x16, 0x18));
        dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
        dark.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf2));
        dark.setColor(QPalette::Mid, QColor(0x5a, 0x5a, 0x60));
        // setColor without a group writes the role for the active, inactive and disabled groups
        // alike. The disabled colours have to come after those calls, or the general Button and
        // ButtonText values would overwrite them.
        dark.setColor(QPalette::Disabled, QPalette::Button, QColor(0x2c, 0x2c, 0x30));
        dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x8e, 0x8e, 0x93));
        QApplication::setPalette(dark);
    }
    // QApplication::setPalette acts on the whole process, so without this the tests that run later
    // would measure against dark colours.
    ~DarkPalette() { QApplication::setPalette(saved_); }

  private:
    QPalette saved_;
};

// On a dark palette the secondary capsule and the unlit step dots take the palette's dark
// colours instead of staying light patches; the coloured forms keep theirs.
TEST(DesignSystem, SecondaryCapsulesAndUnlitDotsFollowADarkPalette) {
    // Declared first so that the view is built under the dark palette and, since locals are
    // destroyed in reverse order, is gone before the saved palette returns.
    DarkPalette dark;
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    view.setNode(group("column", NodeRole::Stack,
                       {capsuleButton("secondary", kCancel, nullptr, CapsuleForm::secondary),
                        capsuleButton("primary", kCancel, nullptr, CapsuleForm::primary),
                        stepTrack("dots", 0, 3)}));
    view.resize(300, 160);
    view.show();
    testing::OffscreenApplication::drainEvents();
    auto* secondary = view.findChild<QPushButton*>("secondary");
    auto* primary = view.findChild<QPushButton*>("primary");
    ASSERT_TRUE(secondary && primary);
    const QImage face = secondary->grab().toImage();
    // Samples the middle column close to the top edge, to read the capsule's ground above its
    // words instead of a glyph.
    const QColor ground = face.pixelColor(face.width() / 2, 4);
    // lightness() is the mean of the largest and smallest channel on a scale of 0 to 255. The dark
    // palette's Button colour 3a3a3e gives (62 + 58) / 2 = 60, well under the limit, while a light
    // patch would be far above it.
    EXPECT_LT(ground.lightness(), 100) << ground.name().toStdString();
    // The pixel above shows that the ground is dark; this checks that the ink was changed along
    // with it, since dark ink left on a dark ground would pass the first check.
    EXPECT_GE(contrastRatio(capsuleColors(CapsuleForm::secondary, QApplication::palette()).ground,
                            capsuleColors(CapsuleForm::secondary, QApplication::palette()).ink),
              4.5);
    const QImage primaryFace = primary->grab().toImage();
    // An exact match, because the coloured form has to ignore the dark palette altogether.
    EXPECT_EQ(primaryFace.pixelColor(primaryFace.width() / 2, 4).rgb(),
              pelkoColor(PelkoColor::poppy).rgb());
    auto* dots = view.findChild<QLabel*>("dots");
    ASSERT_TRUE(dots);
    const QImage track = dots->pixmap().toImage();
    // The pixmap's image is indexed in device pixels while the dot positions are in points, so
    // both coordinates are multiplied by this ratio. At ratio 2 the point (34, 5) is read at pixel
    // (68, 10).
    const qreal ratio = dots->pixmap().devicePixelRatio();
    // The third dot (unlit) is centred at (2 * 14 + 6, 5) points.
    const QColor unlit =
        track.pixelColor(static_cast<int>(34 * ratio), static_cast<int>(5 * ratio));
    EXPECT_LT(unlit.lightness(), 128) << unlit.name().toStdString();
    testing::saveScreenshot(view, "design-system-dark-capsules");
    view.hide();
    testing::OffscreenApplication::drainEvents();
}

// Every kind of secondary text (a caption, the secondary tone, the muted style, a field's hint,
// a caption on a group box's or a card's own ground) is drawn in a colour that keeps 4.5:1 with
// what it sits on, whatever the palette: the contrast is of its ink as drawn over the pixels
// behind it.
TEST(DesignSystem, SecondaryTextReadsOnLightAndDarkPalettes) {
    for (const auto& [name, palette] : lightAndDarkPalettes()) {
        SCOPED_TRACE(name);
        // Set before the renderer and view of this round are created, and undone after they are
        // destroyed, so each palette is tested on freshly built widgets.
        ScopedPalette scoped(palette);
        NodeRenderer renderer;
        registerDesignSystem(renderer);
        NodeView view(renderer);
        Node secondary = literal("secondary", NodeRole::Text, "Not running");
        secondary.tone = NodeTone::Secondary;
        // The text is left empty on purpose: a line edit shows its placeholder only while it holds
        // no text.
        Node field = literal("field", NodeRole::TextField, "");
        field.placeholder = "Relay URL";
        view.setNode(group(
            "column", NodeRole::Stack,
            {literal("caption", NodeRole::Caption, "Host ID"), std::move(secondary),
             muted(styled(literal("muted", NodeRole::Caption, "Reading your accounts"),
                          PelkoType::stepNote)),
             std::move(field),
             groupBox("box", "Identity", {literal("box.caption", NodeRole::Caption, "Host ID")}),
             stepCard("card", {literal("card.caption", NodeRole::Caption, "Public key")})}));
        // An empty result means that no screenshot was made, which ends the test.
        ASSERT_FALSE(testing::saveScreenshot(view, std::string("secondary-text-") + name).empty());
        const QImage shown = view.grab().toImage();
        for (const char* id : {"caption", "secondary", "muted", "box.caption", "card.caption"}) {
            auto* label = view.findChild<QLabel*>(id);
            ASSERT_NE(label, nullptr) << id;
            // The ground at the label's far end, where its short text leaves the pixels bare.
            const QPoint corner = label->mapTo(&view, QPoint(label->width() - 2, 1));
            // mapTo gives a position in the view's logical coordinates, while the grabbed image is
            // indexed in device pixels, hence the scaling. Reading the ground from the picture
            // picks up a box's or card's own fill, which the label's palette need not know about.
            const QColor ground = shown.pixelColor(corner * shown.devicePixelRatio());
            // The text colour may be translucent, and its raw value would then misstate the
            // contrast. Blending it over the ground first gives the colour the eye sees: black at
            // half opacity on white is measured as a middle grey, not as black.
            const QColor ink = composited(label->palette().color(QPalette::WindowText), ground);
            EXPECT_GE(contrastRatio(ink, ground), kSecondaryContrast)
                << id << ": " << ink.name().toStdString() << " on " << ground.name().toStdString();
            // The limit from the other side: the ink must stay strictly weaker than normal text on
            // the same ground. Passing the check above by simply using the full text colour would
            // fail here.
            EXPECT_GT(contrastRatio(palette.color(QPalette::WindowText), ground),
                      contrastRatio(ink, ground))
                << id << " reads quieter than the text";
        }
        auto* input = view.findChild<QLineEdit*>("field");
        ASSERT_NE(input, nullptr);
        // The field's hint is checked from its palette instead of from pixels, with the hint
        // colour blended over the field's own Base colour and not over the window.
        const QColor base = input->palette().color(QPalette::Base);
        EXPECT_GE(contrastRatio(composited(input->palette().color(QPalette::PlaceholderText), base),
                                base),
                  kSecondaryContrast);
        view.hide();
        testing::OffscreenApplication::drainEvents();
    }
}

// A stack or row puts its own spacing between its children, and without one 6 or 8; so do the
// design system's frames, whose own is 12 for a group box and 8 for a card, and an open
// disclosure's body; an empty stack among them takes no room.
TEST(DesignSystem, StacksRowsAndFramesPutTheirSpacingBetweenTheirChildren) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    // Three children give two gaps per container. The ids are built from the container's id, so
    // they stay distinct within the one tree.
    const auto lines = [](const std::string& id) {
        return std::vector<Node>{literal(id + ".a", NodeRole::Text, "One"),
                                 literal(id + ".b", NodeRole::Text, "Two"),
                                 literal(id + ".c", NodeRole::Text, "Three")};
    };
    Node details = literal("details", NodeRole::Disclosure, "Details");
    // The disclosure has to be open, because its spacing is looked up on the "details.body" widget
    // and measured between the lines inside it.
    details.on = true;
    details.children = lines("details");
    details = spaced(std::move(details), 4);
    NodeView view(renderer);
    // Most containers come in two kinds, one left at its default and one wrapped in spaced() with
    // another value, which shows both the default and that it can be replaced. "place" has an
    // empty stack between two lines; if that stack took a place of its own there would be two
    // gaps, or one of 32, instead of the single 16 expected at the end.
    view.setNode(group(
        "column", NodeRole::Stack,
        {group("stack", NodeRole::Stack, lines("stack")), group("row", NodeRole::Row, lines("row")),
         spaced(group("stack16", NodeRole::Stack, lines("stack16")), 16),
         spaced(group("row4", NodeRole::Row, lines("row4")), 4),
         groupBox("box", "Box", lines("box")), spaced(groupBox("box8", "Box", lines("box8")), 8),
         stepCard("card", lines("card")), spaced(stepCard("card2", lines("card2")), 2), details,
         spaced(group("place", NodeRole::Stack,
                      {literal("place.a", NodeRole::Text, "One"),
                       group("place.empty", NodeRole::Stack, {}),
                       literal("place.b", NodeRole::Text, "Two")}),
                16)}));
    ASSERT_FALSE(testing::saveScreenshot(view, "spacing").empty());
    // Ids without a spaced() call above must show their default: 6 for a stack, 8 for a row, 12
    // for a group box, 8 for a card. "column" is the outer stack itself and so belongs to these.
    // The rest repeat the number given to spaced().
    const std::pair<const char*, int> expected[] = {
        {"column", 6}, {"stack", 6}, {"row", 8},  {"stack16", 16}, {"row4", 4},
        {"box", 12},   {"box8", 8},  {"card", 8}, {"card2", 2},    {"details.body", 4},
    };
    for (const auto& [id, spacing] : expected) {
        auto* widget = view.findChild<QWidget*>(id);
        ASSERT_NE(widget, nullptr) << id;
        const std::vector<int> gaps = testing::gapsBetweenChildren(*widget);
        // Without this an empty list would skip the loop below and the container would pass with
        // nothing measured.
        EXPECT_FALSE(gaps.empty()) << id;
        for (const int gap : gaps)
            EXPECT_EQ(gap, spacing) << id;
    }
    // A place left empty takes no room: the lines around it stay one spacing apart.
    EXPECT_EQ(testing::gapsBetweenChildren(*view.findChild<QWidget*>("place")),
              std::vector<int>{16});
    view.hide();
    testing::OffscreenApplication::drainEvents();
}

// Every drawn pixel of a toned mark is in its tone's colour; a plain mark keeps its own ink.
TEST(DesignSystem, AMarkIsInkedInItsTone) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    struct Case {
        NodeTone tone;
        // Empty for a plain mark, which is then compared with the symbol's own ink.
        std::optional<QColor> ink;
    };
    for (const Case& c : {Case{NodeTone::Positive, pelkoColor(PelkoColor::success)},
                          Case{NodeTone::Secondary, pelkoGround("3")},
                          Case{NodeTone::Destructive, pelkoColor(PelkoColor::danger)},
                          Case{NodeTone::Normal, std::nullopt}}) {
        Node mark = group("mark", NodeRole::Symbol, {});
        mark.symbol = "pause";
        mark.tone = c.tone;
        // The widget is rendered without a parent, so nothing else would delete it; the unique_ptr
        // takes that over.
        std::unique_ptr<QWidget> widget(renderer.render(mark));
        auto* label = qobject_cast<QLabel*>(widget.get());
        ASSERT_TRUE(label);
        const QImage image = label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Faint edge pixels are left out. Images often store colours multiplied by alpha,
                // and dividing a small alpha back out loses too much precision to compare colours.
                if (pixel.alpha() < 128)
                    continue;
                ++drawn;
                const QColor want = c.ink.value_or(QColor(0x55, 0x55, 0x5c));
                // The tolerance covers rounding in the half-transparent pixels that remain. At
                // alpha 128 a multiplied channel has about half of its 256 steps left, so the
                // restored value can be off by one or two.
                if (std::abs(pixel.red() - want.red()) <= 2 &&
                    std::abs(pixel.green() - want.green()) <= 2 &&
                    std::abs(pixel.blue() - want.blue()) <= 2)
                    ++inked;
            }
        // Guards the equality below, which a blank picture would satisfy with 0 equal to 0.
        EXPECT_GT(drawn, 10) << toneName(c.tone);
        EXPECT_EQ(inked, drawn) << toneName(c.tone);
    }
    // The quiet ground of a mark at rest still stands out from a card (3:1 for a graphic).
    EXPECT_GE(contrastRatio(pelkoGround("3"), Qt::white), 3.0);
}

TEST(DesignSystem, AnArtworksLabelShowsItsDrawingOnceItIsPolished) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    for (const bool dimmed : {false, true}) {
        for (int art = 0; art < kArtworkCount; ++art) {
            std::unique_ptr<QWidget> widget(renderer.render(pelkoArtwork("art", art, dimmed)));
            auto* label = qobject_cast<QLabel*>(widget.get());
            ASSERT_TRUE(label);
            EXPECT_EQ(label->size(), QSize(kArtworkSize, kArtworkSize));
            // The label already has its size but takes its drawing when it is polished. It is
            // never shown here, so the test has to ask for the polish itself before it reads the
            // pixmap.
            label->ensurePolished();
            const QImage shown = label->pixmap().toImage();
            ASSERT_FALSE(shown.isNull()) << "art " << art << (dimmed ? ", dimmed" : "");
            // At the screen's pixel ratio, so it is sharp on a scaled screen.
            const qreal ratio = qGuiApp->devicePixelRatio();
            EXPECT_EQ(label->pixmap().devicePixelRatio(), ratio);
            // The label's picture must match, pixel for pixel, what artworkPixmap returns when
            // called directly with the same number, size, dimming and ratio.
            EXPECT_EQ(shown, artworkPixmap(art, kArtworkSize, dimmed, ratio).toImage())
                << "art " << art << (dimmed ? ", dimmed" : "");
        }
    }
    // One dropped before it was ever polished lets its drawing finish first.
    delete renderer.render(pelkoArtwork("art", 1, false));
}

// Scaled to a side of its own (a short window's), an artwork's label shows the pixels QLabel
// itself makes of its drawing, through each change of side and back to its own size.
TEST(DesignSystem, AnArtworkGivenLessRoomShowsItsDrawingScaledAsTheLabelWouldScaleIt) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    const qreal ratio = qGuiApp->devicePixelRatio();
    for (const bool dimmed : {false, true}) {
        // The parent owns the rendered label and deletes it at the end of the round. It is also
        // the root that setArtworkSide is given, so the artwork is reached through its tree and
        // not directly.
        QWidget tree;
        QWidget* widget = renderer.render(pelkoArtwork("art", 2, dimmed));
        widget->setParent(&tree);
        // The label as QLabel alone draws it, beside it in a tree of its own.
        QWidget plainTree;
        auto* plain = new QLabel(&plainTree);
        plain->setScaledContents(true);
        plain->setPixmap(artworkPixmap(2, kArtworkSize, dimmed, ratio));
        // The same two labels go through all the sides, both down and up, so a picture kept from
        // the previous side, or one scaled from an already reduced copy, would differ from the
        // plain label. That one holds the full-size drawing throughout.
        for (const int side : {272, 140, 299, kArtworkSize, 201}) {
            setArtworkSide(tree, side);
            plain->setFixedSize(side, side);
            ASSERT_EQ(widget->size(), QSize(side, side));
            EXPECT_EQ(widget->grab().toImage(), plain->grab().toImage())
                << "side " << side << (dimmed ? ", dimmed" : "");
        }
    }
}

// Opaque pixels of the check's green in an image.
int checkGreenPixels(const QImage& image) {
    const QColor green = pelkoColor(PelkoColor::success);
    int found = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Full opacity leaves out soft edges, and the margin of 8 per channel allows for small
            // shifts in the drawn colour without accepting other greens in general.
            if (pixel.alpha() == 255 && std::abs(pixel.red() - green.red()) <= 8 &&
                std::abs(pixel.green() - green.green()) <= 8 &&
                std::abs(pixel.blue() - green.blue()) <= 8)
                ++found;
        }
    return found;
}

TEST(DesignSystem, TheArtworkShowsTheCheckOnlyForAnApproval) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    struct Case {
        const char* state;
        int art;
        std::optional<int> badge;
        bool check;
    };
    // Artwork 3 appears twice with only the badge changed, which proves that the check comes from
    // the badge and not from the drawing beneath it.
    for (const Case& c : {Case{"computer, before or after install", 0, std::nullopt, false},
                          Case{"stopped computer", 1, std::nullopt, false},
                          Case{"device joining", 2, std::nullopt, false},
                          Case{"device waiting for approval", 3, std::nullopt, false},
                          Case{"device approved, during the hold", 3, kArtworkBadgeApproved, true},
                          Case{"device turned away", 4, std::nullopt, false}}) {
        std::unique_ptr<QWidget> widget(
            renderer.render(pelkoArtwork("art", c.art, false, c.badge)));
        widget->ensurePolished();
        const QImage drawn = widget->grab().toImage();
        // Both sides are booleans, so the test fails for a missing check as well as for an
        // unwanted one. The threshold lets a few stray pixels of a similar green pass as no check.
        EXPECT_EQ(checkGreenPixels(drawn) > 40, c.check) << c.state;
        // The badge is a child widget whose id is the artwork's id plus ".badge", and without a
        // badge value it must not exist at all, not merely be hidden.
        auto* badge = widget->findChild<QLabel*>("art.badge");
        EXPECT_EQ(badge != nullptr, c.badge.has_value()) << c.state;
        if (c.art == 3)
            testing::saveScreenshot(*widget, c.badge ? "artwork-approved" : "artwork-waiting",
                                    kArtworkSize);
        if (badge) {
            EXPECT_TRUE(badge->text().isEmpty()) << "the approval is drawn, not numbered";
            // As the badge has no text, the accessible name is what tells a screen reader about
            // the approval.
            EXPECT_EQ(badge->accessibleName().toStdString(), "Approved");
        }
    }
}

TEST(DesignSystem, ArtworkPixmapsAreDrawnAtTheScreensPixelRatio) {
    for (const qreal ratio : {1.0, 2.0}) {
        const QPixmap art = artworkPixmap(3, kArtworkSize, false, ratio);
        EXPECT_EQ(art.devicePixelRatio(), ratio);
        // size() counts device pixels and deviceIndependentSize() counts points. At ratio 2 the
        // first doubles and the second stays the same; the 44-point badge below becomes 88 pixels
        // and the 16-point icon 32.
        EXPECT_EQ(art.size(), QSize(kArtworkSize, kArtworkSize) * ratio);
        EXPECT_EQ(art.deviceIndependentSize(), QSizeF(kArtworkSize, kArtworkSize));
        const QPixmap badge = artworkBadgePixmap(kArtworkBadgeApproved, 44, ratio);
        EXPECT_EQ(badge.devicePixelRatio(), ratio);
        EXPECT_EQ(badge.size(), QSize(44, 44) * ratio);
        const QIcon icon = fallbackSymbolIcon("person.crop.circle.badge.checkmark");
        const QPixmap avatar = icon.pixmap(QSize(16, 16), ratio);
        EXPECT_EQ(avatar.devicePixelRatio(), ratio);
        EXPECT_EQ(avatar.size(), QSize(16, 16) * ratio);
    }
}

TEST(DesignSystem, ExpiryCountsDownInMinutesAndSeconds) {
    const json::Date now{1000};
    struct Case {
        double left;
        const char* text;
    };
    // A part of a second counts as a whole one: 299.2 left is shown as 300 seconds, or 5:00, where
    // plain rounding would give 4:59. Seconds are padded to two digits, and exactly 0 already
    // counts as expired.
    for (const Case& c : {Case{299.2, "Expires in 5:00"}, Case{61, "Expires in 1:01"},
                          Case{5, "Expires in 0:05"}, Case{0, "Expired"}, Case{-30, "Expired"}})
        EXPECT_EQ(expiryText(json::Date{1000 + c.left}, now), c.text) << c.left;
}

TEST(DesignSystem, QuotaLinesAndGaugesWordTheUse) {
    // The use is given in ten-thousandths: 2500 / 10000 = 0.25, which appears as "25% used" and as
    // a bar progress of 0.25.
    AccountQuotaValues week{"Week", 2500, false, false, "Checked 5 minutes ago", "Resets Monday"};
    Node line = accountQuota("q.week", week);
    EXPECT_EQ(findNode(line, "q.week.use")->text, "25% used");
    EXPECT_DOUBLE_EQ(*findNode(line, "q.week.bar")->progress, 0.25);
    EXPECT_EQ(findNode(line, "q.week.reset")->text, "Resets Monday");
    EXPECT_EQ(findNode(line, "q.week.checked")->text, "Checked 5 minutes ago");

    // With no known use the line keeps its words but has no bar, so callers must expect findNode
    // to return null for it. The reset line disappears in the same way when its text is absent.
    AccountQuotaValues unknown{"Day", std::nullopt, false, true, "Checked now", std::nullopt};
    Node unknownLine = accountQuota("q.day", unknown);
    EXPECT_EQ(findNode(unknownLine, "q.day.use")->text, "Balance unknown");
    EXPECT_EQ(findNode(unknownLine, "q.day.bar"), nullptr);
    EXPECT_EQ(findNode(unknownLine, "q.day.reset"), nullptr);

    AccountQuotaValues exhausted{"Hour", 10000, true, false, "Checked now", std::nullopt};
    // findNode returns a pointer into the temporary node, which lives until the end of this full
    // expression. The tone may be read here, but the pointer must not be kept.
    EXPECT_EQ(findNode(accountQuota("q.h", exhausted), "q.h.use")->tone, NodeTone::Destructive);

    // The gauge takes the share that is left, the opposite of the quota line above, which takes
    // the share used. So 0.75 reads "75% left", and an exhausted gauge is passed 0.
    Node gauge = usageGauge("g", 0.75, false);
    EXPECT_EQ(gauge.text, "75% left");
    EXPECT_EQ(usageGauge("g", 0, true).tone, NodeTone::Destructive);
}

TEST(DesignSystem, HapticOnChangePlaysForChangesOnlyAndHonoursItsCondition) {
    CountingHaptics haptics;
    // The condition receives the value before and after a change. It looks at the new value alone,
    // so a change that clears the error stays silent.
    HapticOnChange<std::optional<std::string>> failed(
        Haptic::failed, [](const auto&, const auto& after) { return after.has_value(); });
    for (const std::optional<std::string>& error :
         {std::optional<std::string>{}, std::optional<std::string>{"Down"},
          std::optional<std::string>{"Down"}, std::optional<std::string>{},
          std::optional<std::string>{"Down"}, std::optional<std::string>{"Other"}})
        failed.update(error, haptics);
    // Of the six updates, three play: none to Down, none to Down again, and Down to Other. The
    // repeated Down is no change, and the return to none is a change that the condition rejects.
    EXPECT_EQ(haptics.failed, 3);
    EXPECT_EQ(haptics.approved, 0);
}

// Holds what the sign-in form works with, so that its parts outlive the form. The view is declared
// after the renderer it refers to and is therefore destroyed before it. The form's callbacks
// capture this object's address, so it must stay where it was created.
struct SignInFixture {
    MemoryPasteboard pasteboard;
    RecordingURLOpener opener;
    SignInFormState state;
    std::vector<std::string> sent;
    NodeRenderer renderer;
    NodeView view{renderer};

    SignInFixture() { registerDesignSystem(renderer); }

    void show(const std::string& page, bool secret, std::optional<std::string> code = "ABCD-1234") {
        SignInFormValues values;
        values.page = page;
        values.deviceCode = std::move(code);
        // Against the fixed current time of 1000 passed below, this leaves 300 seconds, which the
        // form words as "Expires in 5:00".
        values.expiresAt = json::Date{1300};
        values.inputLabel = secret ? "API key" : "Paste the code the page shows";
        values.secretInput = secret;
        values.submit = [this](std::string text) { sent.push_back(std::move(text)); };
        // Replaces the view's tree. The form gets a callback that runs show() again to rebuild
        // itself, while the typed text sits in state, outside the tree, and so is kept across a
        // rebuild.
        view.setNode(accountSignInForm(
            "form", values, state, [this, page, secret] { show(page, secret); }, opener, pasteboard,
            json::Date{1000}));
    }
};

TEST(DesignSystem, SignInFormOpensOnlyWebPagesAndCopiesTheCode) {
    SignInFixture f;
    f.show("https://claude.ai/oauth?x=1", false);
    auto* link = f.view.findChild<QPushButton*>("form.page");
    ASSERT_NE(link, nullptr);
    link->click();
    // The opener records the address instead of opening it, so the exact URL can be compared,
    // query part included.
    EXPECT_EQ(f.opener.opened, std::vector<std::string>{"https://claude.ai/oauth?x=1"});
    EXPECT_FALSE(testing::saveScreenshot(f.view, "design-system-sign-in-form").empty());
    f.view.findChild<QPushButton*>("form.device.copy")->click();
    EXPECT_EQ(f.pasteboard.string(), "ABCD-1234");
    EXPECT_EQ(f.view.findChild<QLabel*>("form.expiry")->text(), "Expires in 5:00");

    // Any other scheme is never opened: the page is shown as text and there is no link.
    f.show("file:///Users/me/.ssh/id_ed25519", false);
    // The id stays "form.page" in both cases but the widget type differs: a button for a web page,
    // a label for other schemes. That is why the lookup is made once for each type.
    EXPECT_EQ(f.view.findChild<QPushButton*>("form.page"), nullptr);
    auto* shown = f.view.findChild<QLabel*>("form.page");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().contains("file:///Users/me/.ssh/id_ed25519"));
    // The one entry is from the click on the web page earlier; showing the second page added none.
    EXPECT_EQ(f.opener.opened.size(), 1u);
    testing::OffscreenApplication::drainEvents();
}

TEST(DesignSystem, ASecretInputIsEchoedAsAPasswordAndNeverLogged) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    // Installed before the fixture so that records written while the form is being built are
    // caught too. The test keeps its own shared pointer to read them afterwards.
    platform::ScopedLogSink scoped(sink);
    SignInFixture f;
    f.show("https://platform.example.com/keys", true, std::nullopt);
    auto* field = f.view.findChild<QLineEdit*>("form.input");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    // With nothing typed there is nothing to submit. A click on a disabled button has no effect,
    // so the submit further down also shows that typing enabled it.
    EXPECT_FALSE(f.view.findChild<QPushButton*>("form.submit")->isEnabled());
    field->setFocus();
    QTest::keyClicks(field, "sk-secret-42");
    EXPECT_EQ(f.state.typed, "sk-secret-42");
    // Looked up again instead of reusing the earlier pointer, since the form can be rebuilt while
    // typing and the old widget replaced. The field found now must still hide its text.
    auto* again = f.view.findChild<QLineEdit*>("form.input");
    EXPECT_EQ(again->echoMode(), QLineEdit::Password);
    // displayText() returns what is on screen, which for a password field is mask characters,
    // while text() would still return the secret.
    EXPECT_NE(again->displayText(), "sk-secret-42");
    f.view.findChild<QPushButton*>("form.submit")->click();
    EXPECT_EQ(f.sent, std::vector<std::string>{"sk-secret-42"});
    // A record keeps its message apart from its arguments, so a secret passed as an argument would
    // not be found by searching the message alone.
    for (const auto& record : sink->records()) {
        EXPECT_EQ(record.message.find("sk-secret-42"), std::string::npos);
        for (const auto& argument : record.arguments)
            EXPECT_EQ(argument.find("sk-secret-42"), std::string::npos);
    }

    // Same form and state with the secret flag off: the echo mode has to follow the flag and not
    // stick from the previous form.
    f.show("https://platform.example.com/keys", false, std::nullopt);
    EXPECT_EQ(f.view.findChild<QLineEdit*>("form.input")->echoMode(), QLineEdit::Normal);
    testing::OffscreenApplication::drainEvents();
}

// A toast keeps its rounded ends however many lines it has: a style sheet's corner too round for
// the box it is drawn on is drawn square instead, as a one-line toast's was.
TEST(DesignSystem, AToastIsRoundedAtEveryLength) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    // One text that fits on a line and one that has to wrap in the narrow view, because the corner
    // radius has to suit both a low box and a tall one.
    for (const char* text :
         {"Copied", "This computer’s Pelko Host setup needs attention. Pelko couldn’t read this "
                    "computer’s host. Nothing was changed."}) {
        SCOPED_TRACE(text);
        NodeView view(renderer);
        view.setNode(group("root", NodeRole::Stack, {toast("toast", text, 1)}));
        view.resize(260, 200);
        view.show();
        testing::OffscreenApplication::drainEvents();
        auto* shown = view.findChild<QLabel*>("toast");
        ASSERT_TRUE(shown);
        // As the window draws it: a widget's own grab fills what its corners leave.
        const QImage drawn = view.grab().toImage();
        // Converts a position inside the toast to one in the view, as the picture is of the whole
        // view.
        const auto at = [&](int x, int y) {
            return drawn.pixelColor(shown->mapTo(&view, QPoint(x, y))).rgb();
        };
        const QRgb ground = pelkoColor(PelkoColor::danger).rgb();
        // Has to hold before the corner checks mean anything: a toast that was not drawn would
        // also have corners that differ from its ground.
        EXPECT_EQ(at(shown->width() / 2, 1), ground) << "its ground is drawn";
        // Two opposite corners, one pixel in from the edges. A rounded end leaves the view's
        // background showing there, while a square one is filled with the toast's ground.
        for (const QPoint corner : {QPoint(1, 1), QPoint(shown->width() - 2, shown->height() - 2)})
            EXPECT_NE(at(corner.x(), corner.y()), ground)
                << "a square corner at " << corner.x() << "," << corner.y() << " of a "
                << shown->width() << "x" << shown->height() << " toast";
    }
}

TEST(DesignSystem, TheComponentsDrawOffscreen) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    MemoryPasteboard pasteboard;
    bool confirmed = false;
    StepValues values;
    values.title = "Add a device";
    values.message = "Make a code on this computer.";
    values.progress = StepProgress{2, 4};
    values.content = group(
        "content", NodeRole::Stack,
        {stepCard("card",
                  {stepRow("card.access", literal("card.access.label", NodeRole::Text, "Access"),
                           literal("card.access.value", NodeRole::Text, "View only"))}),
         wordsCard("words", {"amber", "delta", "river", "stone"}),
         notice("notice", "An account action needs confirmation.", std::nullopt, NoticeTone::info,
                NoticePlacement::inline_, capsuleButton("notice.check", kCancel, nullptr)),
         toast("toast", "Copied"), toast("failure", "The host could not be started.", 1),
         accountRow(
             "row",
             {ProviderKind::codex, "acct-1", "Personal", "Signed in · 75% left", false, true, 0.75},
             {usageGauge("row.gauge", 0.75, false)}),
         confirmation(
             "confirm",
             {"Remove “Personal”?", "Signs out this profile.", {}, kRemove, kCancel, true},
             [&] { confirmed = true; }, [] {}),
         waiting("waiting", kCancel)});
    values.actions = {cancelAction(capsuleButton("later", kCancel, nullptr)),
                      defaultAction(capsuleButton("make", kRemove, nullptr, CapsuleForm::primary))};
    // The values are moved into the step, so they must not be read after this line.
    view.setNode(step("step", std::move(values)));
    // The dialog's accepting button takes the confirmation's id followed by ".confirm".
    auto* confirm = view.findChild<QPushButton*>("confirm.confirm");
    ASSERT_NE(confirm, nullptr);
    // name() gives the colour as hex text, so this finds it as written in the style sheet. It
    // relies on the sheet spelling colours in that same form.
    EXPECT_TRUE(confirm->styleSheet().contains(pelkoColor(PelkoColor::danger).name()));
    // A failure's toast stands out from a plain one.
    auto* failure = view.findChild<QLabel*>("failure");
    auto* plain = view.findChild<QLabel*>("toast");
    ASSERT_NE(failure, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(failure->styleSheet().contains(pelkoColor(PelkoColor::danger).name()));
    EXPECT_FALSE(plain->styleSheet().contains(pelkoColor(PelkoColor::danger).name()));
    // click() runs the handler before it returns, so the flag can be read straight away without
    // processing events.
    confirm->click();
    EXPECT_TRUE(confirmed);

    EXPECT_FALSE(testing::saveScreenshot(view, "design-system-components", 640).empty());
    testing::OffscreenApplication::drainEvents();
}

} // namespace
} // namespace pelko::app
