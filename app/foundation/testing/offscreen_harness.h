#pragma once

// For Qt tests: one QApplication for the whole test program, on the offscreen platform (one
// screen, of the size $PELKO_TEST_SCREEN names, large unless it does), and
// screenshots saved as PNG files into the test output folder ($PELKO_TEST_OUTPUT_DIR, set by the
// build for every test; ./screenshots otherwise).
//
//   #include "app/foundation/testing/offscreen_harness.h"   // registers the application
//   TEST(AccountsSection, Loading) {
//       NodeView view(renderer);
//       view.setNode(accountsSection(loadingState));
//       pelko::app::testing::saveScreenshot(view, "accounts-loading");
//   }

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QTextDocument>
#include <QTextOption>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::app::testing {

// The size of the offscreen screen a test program runs on: $PELKO_TEST_SCREEN ("1280x800", a
// laptop's), or a large desktop screen with room for every window at its own size.
inline QSize testScreenSize() {
    const QByteArray given = qgetenv("PELKO_TEST_SCREEN");
    const QList<QByteArray> sides = given.split('x');
    if (sides.size() == 2) {
        bool wide = false;
        bool high = false;
        const int width = sides[0].toInt(&wide);
        const int height = sides[1].toInt(&high);
        if (wide && high && width > 0 && height > 0)
            return {width, height};
    }
    return {1920, 1200};
}

// The offscreen platform with one screen of testScreenSize(), described in the file `path` of
// the test program's own (the platform reads its screens from one, when it starts).
inline QByteArray offscreenPlatform(QString& path) {
    const QSize size = testScreenSize();
    path = QDir::temp().filePath(QStringLiteral("pelko-offscreen-%1x%2-%3.json")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(QCoreApplication::applicationPid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return "offscreen";
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"OffscreenScreen\", \"x\": 0, \"y\": 0, "
                              "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                              "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(size.width())
                   .arg(size.height())
                   .toUtf8());
    file.close();
    return "offscreen:configfile=" + QFile::encodeName(path);
}

inline QPalette darkPalette();

class OffscreenApplication final : public ::testing::Environment {
  public:
    void SetUp() override {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if (platform.isEmpty() || platform == "offscreen")
            qputenv("QT_QPA_PLATFORM", offscreenPlatform(screenFile_));
        if (QApplication::instance() == nullptr)
            application_ = std::make_unique<QApplication>(argc_, argv_);
        // A whole test program in a dark desktop theme, from its first widget on.
        if (qEnvironmentVariableIsSet("PELKO_TEST_DARK"))
            QApplication::setPalette(darkPalette());
    }
    void TearDown() override {
        drainEvents();
        application_.reset();
        if (!screenFile_.isEmpty())
            QFile::remove(screenFile_);
    }

    // Runs what is queued, deferred deletes included, so nothing is left for the next test.
    static void drainEvents() {
        if (QCoreApplication::instance() == nullptr)
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

  private:
    int argc_ = 1;
    char name_[16] = "pelko-tests";
    char* argv_[2] = {name_, nullptr};
    QString screenFile_;
    std::unique_ptr<QApplication> application_;
};

inline ::testing::Environment* const kOffscreenApplication =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication);

// The application's palette with the colours of a dark desktop theme, for screenshots in one.
inline QPalette darkPalette() {
    QPalette dark = QApplication::palette();
    for (const auto& [role, color] :
         {std::pair{QPalette::Window, QColor(0x1e, 0x1e, 0x1e)},
          std::pair{QPalette::WindowText, QColor(0xee, 0xee, 0xee)},
          std::pair{QPalette::Base, QColor(0x2a, 0x2a, 0x2a)},
          std::pair{QPalette::Text, QColor(0xee, 0xee, 0xee)},
          std::pair{QPalette::Button, QColor(0x33, 0x33, 0x33)},
          std::pair{QPalette::ButtonText, QColor(0xee, 0xee, 0xee)},
          std::pair{QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99)},
          // The bevels, lines and links a dark theme shades as well.
          std::pair{QPalette::Light, QColor(0x50, 0x50, 0x50)},
          std::pair{QPalette::Midlight, QColor(0x40, 0x40, 0x40)},
          std::pair{QPalette::Mid, QColor(0x26, 0x26, 0x26)},
          std::pair{QPalette::Dark, QColor(0x1a, 0x1a, 0x1a)},
          std::pair{QPalette::Shadow, QColor(0x0d, 0x0d, 0x0d)},
          std::pair{QPalette::AlternateBase, QColor(0x30, 0x30, 0x30)},
          std::pair{QPalette::Link, QColor(0x6c, 0xb4, 0xff)}})
        dark.setColor(role, color);
    // A control that is off reads dimmer than one that is on.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x80));
    return dark;
}

// The button named `id` below `root`; a failure of the test when there is none.
inline QPushButton* buttonNamed(QWidget& root, const std::string& id) {
    auto* found = root.findChild<QPushButton*>(QString::fromStdString(id));
    EXPECT_TRUE(found) << id;
    return found;
}

// Clicks the button named `id` below `root`; a failure of the test when it is missing or
// disabled, as the owner could not press it either.
inline void pressButton(QWidget& root, const std::string& id) {
    if (auto* found = buttonNamed(root, id)) {
        ASSERT_TRUE(found->isEnabled()) << id;
        found->click();
    }
}

// The object name of `widget` (where the keyboard is), for a test's message: "no focus" for none.
inline std::string focusName(const QWidget* widget) {
    return widget ? widget->objectName().toStdString() : std::string("no focus");
}

// The name assistive technology reads for `widget`; empty for none.
inline std::string accessibleName(QWidget* widget) {
    QAccessibleInterface* face = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
}

// The names of the texts assistive technology reads as labelling `widget`.
inline std::vector<std::string> accessibleLabels(QWidget* widget) {
    std::vector<std::string> names;
    QAccessibleInterface* face = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    if (face == nullptr)
        return names;
    for (const auto& [label, relation] : face->relations(QAccessible::Label))
        names.push_back(label->text(QAccessible::Name).toStdString());
    return names;
}

// Processes events until `done` holds or `timeout` passes; returns whether it held.
inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

inline QString screenshotFolder() {
    QByteArray folder = qgetenv("PELKO_TEST_OUTPUT_DIR");
    QString path = folder.isEmpty()
                       ? QDir::currentPath() + QStringLiteral("/screenshots")
                       : QString::fromLocal8Bit(folder) + QStringLiteral("/screenshots");
    QDir().mkpath(path);
    return path;
}

// The room between the shown children of a stack's or row's widget as its layout placed them:
// one gap per pair of neighbours, top to bottom or left to right (stretches are not children).
// Empty when the widget has no box layout or fewer than two shown children.
inline std::vector<int> gapsBetweenChildren(const QWidget& container) {
    std::vector<int> gaps;
    auto* layout = qobject_cast<QBoxLayout*>(container.layout());
    if (layout == nullptr)
        return gaps;
    const bool across = layout->direction() == QBoxLayout::LeftToRight;
    std::optional<QRect> before;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* child = layout->itemAt(i)->widget();
        if (child == nullptr || child->isHidden())
            continue;
        const QRect cell = layout->itemAt(i)->geometry();
        if (before)
            gaps.push_back(across ? cell.left() - before->right() - 1
                                  : cell.top() - before->bottom() - 1);
        before = cell;
    }
    return gaps;
}

// A text that would fit on one line of this width is never wrapped into a narrower column.
inline constexpr int kShortLine = 320;

// The texts below `root` that their widgets cut: a label narrower than its longest word or
// shorter than its lines, a short label wrapped into a narrow column, a button or field too small
// for its text (or placeholder) at its font's full height, a picker narrower than its widest
// choice. Hidden widgets are not looked at.
inline std::vector<std::string> textsThatDoNotFit(QWidget& root) {
    std::vector<std::string> found;
    const auto describe = [](QWidget& widget, const QString& text, const char* fault) {
        return widget.objectName().toStdString() + " \"" + text.toStdString() + "\": " + fault;
    };
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root))
            continue;
        const QFontMetrics metrics = widget->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = label->text();
            if (text.isEmpty())
                continue;
            const int width = label->contentsRect().width() - 2 * std::max(0, label->margin());
            if (label->textFormat() == Qt::RichText) {
                // Laid out as the label lays it out: a text document, wrapped at word boundaries
                // (and at the breaks a long word was given) at the label's width.
                QTextDocument laid;
                laid.setDefaultFont(label->font());
                laid.setDocumentMargin(0);
                QTextOption option = laid.defaultTextOption();
                option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap
                                                     : QTextOption::ManualWrap);
                laid.setDefaultTextOption(option);
                laid.setHtml(text);
                laid.setTextWidth(width);
                if (laid.idealWidth() > width)
                    found.push_back(describe(*label, text, "narrower than its longest word"));
                if (label->height() < label->heightForWidth(label->width()))
                    found.push_back(describe(*label, text, "shorter than its lines"));
                continue;
            }
            const int oneLine = metrics.horizontalAdvance(text);
            if (!label->wordWrap()) {
                if (width < oneLine)
                    found.push_back(describe(*label, text, "narrower than its text"));
            } else {
                int longestWord = 0;
                for (const QString& word :
                     text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    longestWord = std::max(longestWord, metrics.horizontalAdvance(word));
                if (width < longestWord)
                    found.push_back(describe(*label, text, "narrower than its longest word"));
                else if (oneLine <= kShortLine && width < oneLine)
                    found.push_back(
                        describe(*label, text, "a short text wrapped in a narrow column"));
                if (label->height() < label->heightForWidth(label->width()))
                    found.push_back(describe(*label, text, "shorter than its lines"));
            }
            if (label->contentsRect().height() < metrics.height())
                found.push_back(describe(*label, text, "shorter than one line"));
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            const QString text = button->text();
            if (text.isEmpty())
                continue;
            int needed = metrics.horizontalAdvance(text);
            if (!button->icon().isNull())
                needed += button->iconSize().width() + 4;
            if (button->width() < needed + 8)
                found.push_back(describe(*button, text, "a button narrower than its text"));
            if (button->height() < metrics.height() + 4)
                found.push_back(describe(*button, text, "a button shorter than its text"));
        } else if (auto* picker = qobject_cast<QComboBox*>(widget)) {
            // Its hint holds the widest choice beside the arrow; narrower, a choice is elided.
            if (picker->width() < picker->sizeHint().width())
                found.push_back(
                    describe(*picker, picker->currentText(), "a picker narrower than its choices"));
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            const QString shown = field->text().isEmpty() ? field->placeholderText() : QString();
            if (field->height() < metrics.height() + 6)
                found.push_back(
                    describe(*field, field->placeholderText(), "a field shorter than its text"));
            if (!shown.isEmpty() && field->width() < metrics.horizontalAdvance(shown) + 8)
                found.push_back(describe(*field, shown, "a field narrower than its placeholder"));
        }
    }
    return found;
}

// The visible texts below `root` that speak of another platform than the Linux desktop: its
// computer, file manager, service manager or folders. A test of texts that name this computer
// shows them as the Linux desktop does, with platform::ScopedThisDeviceWord("computer").
inline std::vector<std::string> otherPlatformWords(QWidget& root) {
    static const QRegularExpression words(
        QStringLiteral("\\b(this Mac|Mac’s|Mac's|Finder|launchd|launchctl|LaunchAgents|macOS)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // The other platform's folders: a home under /Users, and Library in a home or on the disk
    // (Linux keeps a user's data in ~/.local/share, a system's in /var/lib).
    static const QRegularExpression paths(
        QStringLiteral("(/Users/|~/Library\\b|\\bLibrary/|\\bApplication Support\\b)"));
    std::vector<std::string> found;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root))
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        for (const QRegularExpression* form : {&words, &paths})
            if (const auto match = form->match(text); match.hasMatch())
                found.push_back(widget->objectName().toStdString() + " \"" + text.toStdString() +
                                "\": " + match.captured(0).toStdString());
    }
    return found;
}

// What a person sees of `widget`: its grab, with each popup open over it (a picker's list, a
// menu) drawn where it stands on the screen, since a popup is a window of its own that the grab
// leaves out. The picture grows to hold a popup that reaches past the widget's edge.
inline QPixmap grabWithPopups(QWidget& widget) {
    const QPixmap shown = widget.grab();
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    std::vector<std::pair<QPoint, QPixmap>> popups;
    QRect whole = widget.rect();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == widget.window() || !top->isVisible() || top->windowType() != Qt::Popup)
            continue;
        const QPoint at = top->mapToGlobal(QPoint(0, 0)) - origin;
        whole |= QRect(at, top->size());
        popups.emplace_back(at, top->grab());
    }
    if (popups.empty() || shown.isNull())
        return shown;
    QPixmap picture(whole.size() * shown.devicePixelRatio());
    picture.setDevicePixelRatio(shown.devicePixelRatio());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(-whole.topLeft(), shown);
    for (const auto& [at, popup] : popups)
        painter.drawPixmap(at - whole.topLeft(), popup);
    painter.end();
    return picture;
}

// Saves "<name>.png" of `widget` as it stands, at its own size and scroll position and with the
// popups open over it, so that the mark of the control holding the keyboard in an active window
// shows (saveScreenshot lays it out again off the screen, where nothing has the keyboard); fails
// the test for each text the layout cuts. Returns whether it was saved.
inline bool saveAsShown(QWidget& widget, std::string_view name) {
    QCoreApplication::processEvents();
    for (const std::string& fault : textsThatDoNotFit(widget))
        ADD_FAILURE() << name << ": " << fault;
    return grabWithPopups(widget).save(
        screenshotFolder() + QLatin1Char('/') +
            QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
            QStringLiteral(".png"),
        "PNG");
}

// The sentences that more than one shown label below `root` reads, as assistive technology reads
// them (without the breaks a long word was given for the layout).
inline std::vector<std::string> sentencesShownTwice(QWidget& root) {
    std::map<std::string, int> seen;
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            ++seen[(label->accessibleName().isEmpty() ? label->text() : label->accessibleName())
                       .toStdString()];
    std::vector<std::string> twice;
    for (const auto& [sentence, count] : seen)
        if (count > 1)
            twice.push_back(sentence);
    return twice;
}

// Lays the widget out at its preferred size (at least `minimumWidth` wide), paints it offscreen
// with the popups open over it and saves "<name>.png"; returns the file's path, or an empty
// string when it could not be saved.
inline std::string saveScreenshot(QWidget& widget, std::string_view name, int minimumWidth = 480) {
    // Laid out and painted without a platform window, whose size the small offscreen screen
    // would cap.
    if (widget.isWindow() && !widget.testAttribute(Qt::WA_DontShowOnScreen)) {
        widget.hide();
        widget.setAttribute(Qt::WA_DontShowOnScreen, true);
    }
    widget.show();
    // Sized from the layout's own wishes once every pending layout request ran (a tree that was
    // just replaced still reports the old size), not from adjustSize(), which caps the height.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        const QSize hint = widget.sizeHint().expandedTo(widget.minimumSizeHint());
        const int width = std::max(minimumWidth, hint.width());
        const int height =
            std::max(widget.hasHeightForWidth() ? widget.heightForWidth(width) : 0, hint.height());
        if (widget.size() == QSize(width, height))
            break;
        widget.resize(width, height);
    }
    // Transitions run to their end first, so the picture shows the settled state.
    processEventsUntil(
        [&] {
            const auto children = widget.findChildren<QWidget*>();
            return std::none_of(children.begin(), children.end(),
                                [](QWidget* child) { return child->graphicsEffect() != nullptr; });
        },
        std::chrono::seconds(2));
    // What the picture shows is what the owner reads: a text the layout cuts fails the test.
    for (const std::string& fault : textsThatDoNotFit(widget))
        ADD_FAILURE() << name << ": " << fault;
    for (const std::string& word : otherPlatformWords(widget))
        ADD_FAILURE() << name << ": another platform's word: " << word;
    const QPixmap pixmap = grabWithPopups(widget);
    const QString path = screenshotFolder() + QLatin1Char('/') +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                         QStringLiteral(".png");
    if (pixmap.isNull() || !pixmap.save(path, "PNG"))
        return {};
    return path.toStdString();
}

// Paints the window at exactly `size` (a person's window of that size, not the layout's wish)
// with the popups open over it, saves "<name>.png" and fails the test for each text the layout
// cuts at that size, or when the window cannot be that small; returns the file's path, or an
// empty string when it could not be saved.
inline std::string saveScreenshotAt(QWidget& window, std::string_view name, QSize size) {
    if (window.isWindow() && !window.testAttribute(Qt::WA_DontShowOnScreen)) {
        window.hide();
        window.setAttribute(Qt::WA_DontShowOnScreen, true);
    }
    window.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize least = window.minimumSizeHint().expandedTo(window.minimumSize());
    if (least.width() > size.width() || least.height() > size.height())
        ADD_FAILURE() << name << ": the window cannot be " << size.width() << "x" << size.height()
                      << "; it needs " << least.width() << "x" << least.height();
    window.resize(size);
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    processEventsUntil(
        [&] {
            const auto children = window.findChildren<QWidget*>();
            return std::none_of(children.begin(), children.end(),
                                [](QWidget* child) { return child->graphicsEffect() != nullptr; });
        },
        std::chrono::seconds(2));
    for (const std::string& fault : textsThatDoNotFit(window))
        ADD_FAILURE() << name << ": " << fault;
    const QPixmap pixmap = grabWithPopups(window);
    const QString path = screenshotFolder() + QLatin1Char('/') +
                         QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
                         QStringLiteral(".png");
    if (pixmap.isNull() || !pixmap.save(path, "PNG"))
        return {};
    return path.toStdString();
}

} // namespace pelko::app::testing
