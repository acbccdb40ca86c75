#pragma once

// What a connection of either listener does with the host's answer to one frame, hooks included:
// a crash hook ends the process here; otherwise the connection ends, reads on without a reply,
// or sends the reply once its delay has passed.
//
//   AnswerStep step = answerStep(host.answer(frame, connection));
//   if (step.kind == AnswerStep::Kind::send) afterDelay(timer, step.delay, send, end);

#include "host-standin/daemon/standin_host.h"

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

namespace pelko::standin {

struct AnswerStep {
    enum class Kind { end, readOn, send };
    Kind kind = Kind::end;
    std::optional<LocalCoreFrame> reply; // with `send`
    std::chrono::milliseconds delay{0};
};

inline AnswerStep answerStep(StandinHost::Answer answer) {
    switch (answer.action.kind) {
    case HookAction::Kind::crash:
        std::abort();
    case HookAction::Kind::drop:
        return {};
    case HookAction::Kind::silent:
        return {AnswerStep::Kind::readOn, std::nullopt, {}};
    case HookAction::Kind::answer:
        break;
    }
    if (!answer.reply)
        return {};
    return {AnswerStep::Kind::send, std::move(answer.reply),
            std::chrono::duration_cast<std::chrono::milliseconds>(answer.action.delay)};
}

// Runs `then` after `delay` on `timer` (at once without one), or `failed` when the wait ends
// otherwise (the connection closed).
template <class Then, class Failed>
void afterDelay(boost::asio::steady_timer& timer, std::chrono::milliseconds delay, Then then,
                Failed failed) {
    if (delay.count() == 0)
        return then();
    timer.expires_after(delay);
    timer.async_wait([then = std::move(then),
                      failed = std::move(failed)](boost::system::error_code error) mutable {
        if (error)
            return failed();
        then();
    });
}

} // namespace pelko::standin
