#pragma once

// Observers of an observable controller's state. The controller keeps an ObserverList, calls
// notify() from its main executor after every change, and hands out Subscriptions:
//
//   class HostSomethingController {
//   public:
//       pelko::async::Subscription observe(std::function<void(const State&)> callback) {
//           return observers_.add(std::move(callback));
//       }
//   private:
//       void changed() { observers_.notify(state_); }
//       State state_;
//       pelko::async::ObserverList<State> observers_;
//   };
//
//   auto subscription = controller.observe([](const auto& state) { ... });
//   subscription.cancel();            // or let it go out of scope
//
// Callbacks may subscribe or cancel (themselves included) while being notified: a callback
// added during notify() is first called on the next one; a cancelled one is not called again.
// A Subscription may outlive its list.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pelko::async {

class Subscription {
  public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::exchange(other.cancel_, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto cancel = std::exchange(cancel_, {}))
            cancel();
    }
    bool active() const { return static_cast<bool>(cancel_); }

  private:
    std::function<void()> cancel_;
};

template <class State> class ObserverList {
  public:
    using Callback = std::function<void(const State&)>;

    ObserverList() : impl_(std::make_shared<Impl>()) {}
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] Subscription add(Callback callback) {
        std::uint64_t id;
        {
            std::lock_guard lock(impl_->mutex);
            id = impl_->nextId++;
            impl_->callbacks.emplace(id, std::make_shared<Callback>(std::move(callback)));
        }
        return Subscription([weak = std::weak_ptr<Impl>(impl_), id] {
            if (auto impl = weak.lock()) {
                std::lock_guard lock(impl->mutex);
                impl->callbacks.erase(id);
            }
        });
    }

    void notify(const State& state) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Callback>>> current;
        {
            std::lock_guard lock(impl_->mutex);
            current.assign(impl_->callbacks.begin(), impl_->callbacks.end());
        }
        for (const auto& [id, callback] : current) {
            bool stillSubscribed;
            {
                std::lock_guard lock(impl_->mutex);
                stillSubscribed = impl_->callbacks.count(id) != 0;
            }
            if (stillSubscribed)
                (*callback)(state);
        }
    }

    // Keeps `value` in `stored` and notifies `state`, unless the two are already equal: a
    // setter that writes what is there redraws nothing.
    template <class T> void assignIfChanged(T& stored, T value, const State& state) const {
        if (stored == value)
            return;
        stored = std::move(value);
        notify(state);
    }

    std::size_t size() const {
        std::lock_guard lock(impl_->mutex);
        return impl_->callbacks.size();
    }

  private:
    struct Impl {
        std::mutex mutex;
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::shared_ptr<Callback>> callbacks;
    };
    std::shared_ptr<Impl> impl_;
};

} // namespace pelko::async
