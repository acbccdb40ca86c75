#pragma once

// The small platform services views reach through interfaces, so that tests replace each one:
// the pasteboard, opening web pages, haptics, the reduce-motion setting, accessibility
// announcements and the application's activity. ViewServices bundles the ones a composition hands
// to its views.
//
//   MemoryPasteboard pasteboard;  RecordingUrlOpener opener;  CountingHaptics haptics;
//   ViewServices services{pasteboard, opener, haptics, reduceMotion, applicationState};

#include "core/async/observable.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::app {

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;
    // Empties the pasteboard, then puts `text` on it as a plain string.
    virtual void setString(std::string_view text) = 0;
    virtual std::optional<std::string> string() const = 0;
};

// Whether `url` is a web page this application may hand to the desktop: an absolute http or
// https URL with a host. Anything else (file:, javascript:, custom schemes, relative text) is
// shown as text instead of being opened.
bool isOpenableWebURL(std::string_view url);

class URLOpener {
  public:
    virtual ~URLOpener() = default;
    // Opens `url` when isOpenableWebURL holds; returns whether it was handed on: false too when
    // the desktop has no browser to open it, which a view says beside the link.
    bool open(std::string_view url);

  protected:
    virtual bool openChecked(std::string_view url) = 0;
};

enum class Haptic { approved, failed };

class Haptics {
  public:
    virtual ~Haptics() = default;
    virtual void play(Haptic haptic) = 0;
};

// Desktops here have no haptic engine: the application plays nothing.
class NoHaptics final : public Haptics {
  public:
    void play(Haptic) override {}
};

class ReduceMotion {
  public:
    virtual ~ReduceMotion() = default;
    virtual bool reduceMotion() const = 0;
};

// Has assistive technology read a short message out as it appears (a toast's text), without
// moving the keyboard focus.
class AccessibilityAnnouncer {
  public:
    virtual ~AccessibilityAnnouncer() = default;
    virtual void announce(std::string_view text) = 0;
};

enum class ApplicationActivity { active, inactive, background };

class ApplicationState {
  public:
    virtual ~ApplicationState() = default;
    virtual ApplicationActivity activity() const = 0;
    [[nodiscard]] virtual async::Subscription
    observe(std::function<void(ApplicationActivity)> callback) = 0;
};

// ---- Test doubles, also usable as fixed sources ----------------------------------------------

class MemoryPasteboard final : public Pasteboard {
  public:
    void setString(std::string_view text) override {
        ++writes;
        text_ = std::string(text);
    }
    std::optional<std::string> string() const override { return text_; }
    int writes = 0;

  private:
    std::optional<std::string> text_;
};

class RecordingURLOpener final : public URLOpener {
  public:
    std::vector<std::string> opened;
    // Whether the desktop takes each page; false plays one that finds no browser.
    bool opens = true;

  protected:
    bool openChecked(std::string_view url) override {
        opened.emplace_back(url);
        return opens;
    }
};

class CountingHaptics final : public Haptics {
  public:
    void play(Haptic haptic) override { (haptic == Haptic::approved ? approved : failed) += 1; }
    int approved = 0;
    int failed = 0;
};

class FixedReduceMotion final : public ReduceMotion {
  public:
    explicit FixedReduceMotion(bool value = false) : value_(value) {}
    bool reduceMotion() const override { return value_; }
    void set(bool value) { value_ = value; }

  private:
    bool value_;
};

class RecordingAnnouncer final : public AccessibilityAnnouncer {
  public:
    void announce(std::string_view text) override { announced.emplace_back(text); }
    std::vector<std::string> announced;
};

class ManualApplicationState final : public ApplicationState {
  public:
    ApplicationActivity activity() const override { return activity_; }
    async::Subscription observe(std::function<void(ApplicationActivity)> callback) override {
        return observers_.add(std::move(callback));
    }
    void set(ApplicationActivity activity) {
        activity_ = activity;
        observers_.notify(activity);
    }

  private:
    ApplicationActivity activity_ = ApplicationActivity::active;
    async::ObserverList<ApplicationActivity> observers_;
};

struct ViewServices {
    Pasteboard& pasteboard;
    URLOpener& urlOpener;
    Haptics& haptics;
    ReduceMotion& reduceMotion;
    ApplicationState& applicationState;
};

} // namespace pelko::app
