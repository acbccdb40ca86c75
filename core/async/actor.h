#pragma once

// The actor: state confined to a strand of its own, reached only through the actor's hops.
//
//   class CoreCounter : public pelko::async::Actor<CoreCounter> {
//   public:
//       static std::shared_ptr<CoreCounter> make(const asio::any_io_executor& executor) {
//           return std::shared_ptr<CoreCounter>(new CoreCounter(executor));
//       }
//       // A coroutine on the strand; other operations may run while it is suspended, so state
//       // is re-checked after every co_await.
//       Awaitable<int> bump() {
//           return hop([this]() -> Awaitable<int> { co_return ++count_; });
//       }
//       // A synchronous body inside one turn.
//       Awaitable<int> read() { return turn([](CoreCounter& c) { return c.countInTurn(); }); }
//       int countInTurn() const {
//           assertOnStrand();                     // methods that must run inside a turn
//           return count_;
//       }
//   private:
//       explicit CoreCounter(const asio::any_io_executor& executor) : Actor(executor) {}
//       int count_ = 0;
//   };
//
// An actor lives in a shared_ptr: every hop holds the actor from the call until its body ends,
// so a `[this]` body never outlives it. Bodies run with the caller's task context and its
// cancellation (see run_on.h); a turn whose caller is cancelled before it starts does not run.
// A body that owns its captures is named before it is handed over (see checkHopArgument in
// run_on.h); the compiler says so otherwise.

#include "core/async/engine.h"
#include "core/async/run_on.h"
#include "core/async/task_context.h"

#include <memory>
#include <source_location>
#include <type_traits>
#include <utility>

namespace pelko::async {

namespace detail {
[[noreturn]] void offStrand(const std::source_location& where) noexcept;

template <class Body, class Owner> using TurnResult = std::invoke_result_t<Body&, Owner&>;
} // namespace detail

template <class Derived> class Actor : public std::enable_shared_from_this<Derived> {
  public:
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    // Whether the calling code runs on this actor's strand.
    bool isOnStrand() const noexcept { return strand_.running_in_this_thread(); }

    // Stops the process, naming the caller, when called off the actor's strand.
    void
    assertOnStrand(std::source_location where = std::source_location::current()) const noexcept {
        if (!isOnStrand())
            detail::offStrand(where);
    }

    // The task context of the operation whose turn is running; none outside a turn.
    const TaskContextPtr& turnContext() const noexcept { return turnContext_; }

  protected:
    explicit Actor(const asio::any_io_executor& executor)
        : strand_(makeStrand(executor)), strandExecutor_(strand_) {}

    // For tasks the actor starts on its own strand (spawnTask).
    const Strand& strand() const noexcept { return strand_; }
    ~Actor() = default;

    // Runs the coroutine `body()` on the strand.
    template <class Body>
    auto hop(Body&& body) -> Awaitable<detail::HopResult<std::decay_t<Body>>> {
        detail::checkHopArgument<Body>();
        return hopWith(this->shared_from_this(), std::decay_t<Body>(std::forward<Body>(body)));
    }

    // Runs `body(actor)` synchronously in one turn and returns its result.
    template <class Body>
    auto turn(Body&& body) -> Awaitable<detail::TurnResult<std::decay_t<Body>, Derived>> {
        detail::checkHopArgument<Body>();
        return turnWith(this->shared_from_this(), std::decay_t<Body>(std::forward<Body>(body)));
    }

  private:
    // Binds the operation's context to the actor for one turn.
    class TurnScope {
      public:
        TurnScope(Actor& actor, TaskContextPtr context)
            : actor_(actor), previous_(std::exchange(actor.turnContext_, std::move(context))) {
            actor_.handOnTurnContext();
        }
        ~TurnScope() {
            actor_.turnContext_ = std::move(previous_);
            actor_.handOnTurnContext();
        }
        TurnScope(const TurnScope&) = delete;
        TurnScope& operator=(const TurnScope&) = delete;

      private:
        Actor& actor_;
        TaskContextPtr previous_;
    };

    // An actor that hands the turn's context on (to a connection, say) defines a (private)
    // turnContextChanged() and befriends Actor.
    // Named apart from the hook, so an actor without one never finds this function in its place.
    void handOnTurnContext() {
        if constexpr (requires(Derived & derived) { derived.turnContextChanged(); })
            static_cast<Derived&>(*this).turnContextChanged();
    }

    template <class Body>
    static auto hopWith(std::shared_ptr<Derived> self, Body body)
        -> Awaitable<detail::HopResult<Body>> {
        // The strand is read before `self` moves into the hop.
        asio::any_io_executor strand = self->strandExecutor_;
        return detail::hop(std::move(strand), detail::HeldBody<Body, std::shared_ptr<Derived>>{
                                                  std::move(self), std::move(body)});
    }

    // A turn's body with the actor it runs on, which it holds until the caller resumes.
    template <class Body> struct TurnCall {
        std::shared_ptr<Derived> self;
        Body body;

        const Strand& target() const noexcept { return self->strand_; }
        detail::TurnResult<Body, Derived> operator()(const TaskContextPtr& context) {
            TurnScope scope(*self, context);
            return body(*self);
        }
    };

    template <class Body>
    static auto turnWith(std::shared_ptr<Derived> self, Body body)
        -> Awaitable<detail::TurnResult<Body, Derived>> {
        return detail::callOn<detail::TurnResult<Body, Derived>>(
            TurnCall<Body>{std::move(self), std::move(body)});
    }

    Strand strand_;
    // The strand as the executor a hop takes, made once: each conversion would allocate.
    asio::any_io_executor strandExecutor_;
    TaskContextPtr turnContext_;
};

} // namespace pelko::async
