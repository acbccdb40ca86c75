#pragma once

// The desktop's own pasteboard, web-page opener, reduce-motion setting and application state,
// through Qt. Create them after the QApplication, on its thread.

#include "app/foundation/platform_services.h"

#include <QMetaObject>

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

// Qt reads no reduce-motion setting from the desktop; PELKO_REDUCE_MOTION=1 turns motion off.
class QtReduceMotion final : public ReduceMotion {
  public:
    bool reduceMotion() const override;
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
