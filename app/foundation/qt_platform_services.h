#pragma once

// The desktop's own pasteboard, web-page opener, reduce-motion setting, accessibility
// announcements and application state, through Qt. Create them after the QApplication, on its
// thread.

#include "app/foundation/desktop_reduce_motion.h"
#include "app/foundation/platform_services.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace pelko::app {

class QtPasteboard final : public Pasteboard {
  public:
    void setString(std::string_view text) override;
    std::optional<std::string> string() const override;
};

class QtURLOpener final : public URLOpener {
  protected:
    bool openChecked(std::string_view url) override;
};

// Qt reads no reduce-motion setting from the desktop; the desktop's own is read instead.
using QtReduceMotion = DesktopReduceMotion;

// Qt here has no announcement event of its own: the message becomes the accessible name of
// `source` (a layer that stays while its messages change, such as a toast's) and an Alert event
// on it asks assistive technology to read it out. Nothing happens once `source` is gone.
class QtAccessibilityAnnouncer final : public AccessibilityAnnouncer {
  public:
    explicit QtAccessibilityAnnouncer(QWidget& source) : source_(&source) {}
    void announce(std::string_view text) override;

  private:
    QPointer<QWidget> source_;
};

class QtApplicationState final : public ApplicationState {
  public:
    QtApplicationState();
    ~QtApplicationState() override;
    ApplicationActivity activity() const override;
    async::Subscription observe(std::function<void(ApplicationActivity)> callback) override;

  private:
    QMetaObject::Connection connection_;
    async::ObserverList<ApplicationActivity> observers_;
};

} // namespace pelko::app
