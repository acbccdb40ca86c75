/*
 * Checks QR codes in two stages: the module matrix against libqrencode's own result, then the
 * drawn label against that matrix, pixel by pixel. The second stage therefore relies on the first
 * being right. Texts that give no matrix are tested on both sides, as an empty optional from the
 * encoder and as a fallback sentence in the label. The widget tests register the design system
 * with a renderer first, then set a node tree on a view and find the label by its node id. The
 * last test lays out a whole step and compares positions in it.
 */
#include "app/design_system/design_system_texts.h"
#include "app/design_system/pelko_design_system.h"
#include "app/design_system/qr_code_matrix.h"
#include "app/design_system/qr_code_widget.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/testing/offscreen_harness.h"

#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>
#include <memory>
#include <qrencode.h>
#include <string>

namespace pelko::app {
namespace {

using Code = std::unique_ptr<QRcode, void (*)(QRcode*)>;

// Version 0 lets libqrencode pick the smallest version that fits, at error correction level M in
// byte mode. The text is read as a C string and would end at a NUL, so this suits only texts
// without one. A failed encoding gives a null pointer, and the deleter frees the code otherwise.
Code referenceCode(const std::string& text) {
    return Code(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
}

// An invitation link's shape: a scheme prefix and a long base64url tail.
const std::string kLink = "pelko://invite/eyJob3N0IjoiZXhhbXBsZSIsInJlbGF5Ijoid3NzOi8vcmVsYXkuZXhh"
                          "bXBsZS5uZXQiLCJwZXJtaXNzaW9uIjoiZnVsbCIsImV4cGlyZXMiOjE3OTk5OTk5OTl9";

TEST(QrCodeMatrix, ModulesAreLibqrencodesInsideAQuietZoneOfFour) {
    for (const std::string& text : {std::string("A"), kLink, std::string(900, 'x')}) {
        SCOPED_TRACE(text.substr(0, 20));
        auto matrix = QrCodeMatrix::encode(text);
        Code reference = referenceCode(text);
        ASSERT_TRUE(matrix.has_value());
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(matrix->version(), reference->version);
        EXPECT_EQ(matrix->symbolSize(), reference->width);
        // A QR symbol has 21 modules a side at version 1 and gains four with each version: 17 + 4
        // * 1 = 21. With four quiet modules on both sides the whole matrix would be 29 wide.
        EXPECT_EQ(matrix->symbolSize(), 17 + 4 * matrix->version());
        EXPECT_EQ(matrix->side(), reference->width + 2 * QrCodeMatrix::kQuietZone);
        // Differences are counted and checked once, so a wrong code gives one failure instead of
        // one for each module.
        int mismatches = 0;
        int quietDark = 0;
        for (int y = 0; y < matrix->side(); ++y)
            for (int x = 0; x < matrix->side(); ++x) {
                // Shifts matrix coordinates to symbol coordinates. They are negative left of and
                // above the symbol, and reach the reference width right of and below it.
                const int sx = x - QrCodeMatrix::kQuietZone;
                const int sy = y - QrCodeMatrix::kQuietZone;
                const bool inside =
                    sx >= 0 && sy >= 0 && sx < reference->width && sy < reference->width;
                // The reference is read only inside the symbol, which keeps the index in range.
                // Its data holds one byte per module, row by row, and only the lowest bit says
                // dark; the higher bits describe the module's role and are masked off.
                if (!inside)
                    quietDark += matrix->dark(x, y) ? 1 : 0;
                else if (matrix->dark(x, y) !=
                         ((reference->data[sy * reference->width + sx] & 1) != 0))
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(quietDark, 0);
        // The finder pattern's corner is dark: the symbol starts right after the quiet zone.
        EXPECT_TRUE(matrix->dark(QrCodeMatrix::kQuietZone, QrCodeMatrix::kQuietZone));
    }
    EXPECT_GT(QrCodeMatrix::encode(std::string(900, 'x'))->version(),
              QrCodeMatrix::encode("A")->version());
}

TEST(QrCodeMatrix, EmptyOverLongAndNulTextsHaveNoCode) {
    // 4000 bytes exceed the 2953 that the largest QR code holds in byte mode at any level. The
    // last text needs its explicit length of 13 (8 for the scheme, 1 for the NUL, 4 for the tail),
    // as without it the string would stop before the NUL and be an ordinary text.
    for (const std::string& text :
         {std::string(), std::string(4000, 'x'), std::string("pelko://\0tail", 13)}) {
        SCOPED_TRACE(text.size());
        EXPECT_FALSE(QrCodeMatrix::encode(text).has_value());
    }
}

// Puts one code in a stack and gives its label, or null if there is none. The view owns the label,
// so callers ask again after each new text instead of keeping the old pointer.
QLabel* renderedCode(NodeView& view, const std::string& text) {
    view.setNode(group("screen", NodeRole::Stack, {qrCode("screen.qr", text)}));
    return view.findChild<QLabel*>("screen.qr");
}

TEST(QrCodeWidget, DrawsEveryModuleOfTheMatrixOnALightSquare) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    for (const std::string& text : {std::string("A"), kLink, std::string(900, 'x')}) {
        SCOPED_TRACE(text.substr(0, 20));
        QLabel* label = renderedCode(view, text);
        ASSERT_NE(label, nullptr);
        const auto matrix = QrCodeMatrix::encode(text);
        ASSERT_TRUE(matrix.has_value());
        // The label reports its scale as a dynamic property; a missing one would read as 0 and
        // fail the minimum.
        const int module = label->property("pelkoQrModulePixels").toInt();
        EXPECT_GE(module, kQrMinimumModulePixels);
        const QImage image = label->pixmap().toImage();
        // At 4 pixels a module, for example, a side of 29 modules would give an image 116 pixels
        // wide. These size checks stop the test before the loop reads outside the matrix.
        ASSERT_EQ(image.width(), matrix->side() * module);
        ASSERT_EQ(image.height(), image.width());
        EXPECT_EQ(label->size(), image.size());
        int wrong = 0;
        // Every pixel of every module, so a module drawn a pixel off is caught too.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Integer division finds the module of a pixel: at 4 pixels a module, x from 0 to
                // 3 is column 0 and x = 4 starts column 1. The masks below drop alpha, so only the
                // colour counts.
                const QRgb pixel = image.pixel(x, y);
                const QRgb expected =
                    matrix->dark(x / module, y / module) ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
                wrong += (pixel & 0xffffffU) == (expected & 0xffffffU) ? 0 : 1;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(label->property("pelkoQrFallback").toBool());
        EXPECT_EQ(label->accessibleName().toStdString(),
                  std::string(design_system_texts::kQrCodeLabel.english));
    }
    testing::OffscreenApplication::drainEvents();
}

TEST(QrCodeWidget, AnEmptyOrOverLongTextShowsTheFallbackSentenceInstead) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    for (const std::string& text : {std::string(), std::string(4000, 'x')}) {
        SCOPED_TRACE(text.size());
        QLabel* label = renderedCode(view, text);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->property("pelkoQrFallback").toBool());
        EXPECT_TRUE(label->pixmap().isNull());
        EXPECT_EQ(label->text().toStdString(),
                  std::string(design_system_texts::kQrCodeUnavailable.english));
    }
    // The view still holds the last text of the loop, so the picture shows the over-long case.
    EXPECT_FALSE(testing::saveScreenshot(view, "qr-code-fallback").empty());
    testing::OffscreenApplication::drainEvents();
}

// A step's art sits in the middle of the step; inside the art, a centred code and its caption
// row keep their own widths in the middle too, while an ordinary child fills the width.
TEST(QrCodeWidget, TheCodeSitsInTheMiddleOfItsStep) {
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    Node code = qrCode("step.art.qr", kLink);
    code.centred = true;
    Node caption = group("step.art.caption", NodeRole::Row,
                         {literal("step.art.caption.text", NodeRole::Caption, "Works once")});
    caption.centred = true;
    Node filling = literal("step.art.filling", NodeRole::Caption, "Fills the width");
    view.setNode(
        step("step", {.title = "Scan this code",
                      .message = std::nullopt,
                      .progress = std::nullopt,
                      .artwork = group("step.art", NodeRole::Stack,
                                       {std::move(code), std::move(caption), std::move(filling)}),
                      .content = group("step.content", NodeRole::Stack, {}),
                      .actions = {}}));
    view.setAttribute(Qt::WA_DontShowOnScreen);
    // Much wider than the children need, so a centred child, a left-aligned one and a stretched
    // one end up in clearly different places.
    view.resize(900, 700);
    view.show();
    // Delivers the waiting layout requests now, so the positions measured below are the settled
    // ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* stepWidget = view.findChild<QWidget*>("step");
    ASSERT_NE(stepWidget, nullptr);
    const int middle = stepWidget->mapTo(&view, stepWidget->rect().center()).x();
    // Maps each centre to the view's coordinates, since the widgets sit at different depths. A
    // missing widget records a failure and returns -1, which then fails the comparison too instead
    // of crashing.
    const auto centreOf = [&](const char* id) {
        auto* widget = view.findChild<QWidget*>(id);
        EXPECT_NE(widget, nullptr) << id;
        return widget ? widget->mapTo(&view, widget->rect().center()).x() : -1;
    };
    // One pixel of slack is for rounding: the centre of a width of 200 is 99, that of 201 is 100.
    EXPECT_NEAR(centreOf("step.art.qr"), middle, 1);
    EXPECT_NEAR(centreOf("step.art.caption"), middle, 1);
    auto* qr = view.findChild<QLabel*>("step.art.qr");
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->size(), qr->pixmap().size()) << "the code keeps its own size";
    auto* art = view.findChild<QWidget*>("step.art");
    auto* fills = view.findChild<QWidget*>("step.art.filling");
    ASSERT_TRUE(art && fills);
    EXPECT_EQ(fills->width(), art->width()) << "an ordinary child fills the stack";
    // The centre alone would not prove this, because a row stretched over the full width has its
    // centre in the middle too.
    EXPECT_LT(view.findChild<QWidget*>("step.art.caption")->width(), art->width());
    testing::saveScreenshot(view, "design-system-centred-code", 900);
}

} // namespace
} // namespace pelko::app
