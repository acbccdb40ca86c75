#pragma once

// The stand-in's one reader of incoming frames and its one writer of replies. A request is a
// frame of kind 1 whose body is a JSON object with a text "op" and a text "id"; a reply is a
// frame of kind 2 with the request's correlation whose body repeats the "id" beside "ok".
//
//   StandinIncoming incoming = readIncoming(bytes);
//   if (incoming.close) ...                      // not a frame: the connection ends
//   if (incoming.refusal) write(*incoming.refusal);
//   if (incoming.request) write(okReply(*incoming.request, {{"host", hex}}).encoded());

#include "core-client/protocol/local_core_frame.h"
#include "core/base/bytes.h"

#include <boost/json/object.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelko::standin {

// The largest request body a greeting negotiates ("max_request_bytes"); a longer one is refused.
inline constexpr std::size_t kMaxRequestBytes = 2'097'152;

struct StandinRequest {
    std::array<std::uint8_t, 16> correlation{};
    std::string op;
    std::string id;
    boost::json::object body;

    // Typed reads of the body; a key of the wrong type throws a Refusal "InvalidRequest".
    std::optional<std::string> text(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    // The text under `key`, refused with "InvalidRequest" when it is absent or empty.
    std::string requiredText(std::string_view key) const;
};

// A request the host answers with `ok` false and this stable code. Nothing of it was applied,
// unless it is `uncertain`: then the request may have taken effect all the same, and the reply
// does not say it was not dispatched.
class Refusal final : public std::runtime_error {
  public:
    enum class Outcome { notDispatched, uncertain };

    explicit Refusal(std::string code, boost::json::object fields = {},
                     Outcome outcome = Outcome::notDispatched)
        : std::runtime_error(code), code_(std::move(code)), fields_(std::move(fields)),
          outcome_(outcome) {}
    const std::string& code() const { return code_; }
    const boost::json::object& fields() const { return fields_; }
    Outcome outcome() const { return outcome_; }

  private:
    std::string code_;
    boost::json::object fields_;
    Outcome outcome_;
};

struct StandinIncoming {
    std::optional<StandinRequest> request;
    // Answered without looking further: a body that is no request.
    std::optional<LocalCoreFrame> refusal;
    // Bytes that are no request frame at all; the connection is closed.
    bool close = false;
};

// Reads exactly one complete frame. Never throws. A request's "id" must be the UUID of its
// frame's correlation (not the nil one), or it is refused as "InvalidRequest".
StandinIncoming readIncoming(ByteView frame);

// Replies, written compactly with "/" unescaped: "id" and "ok" first, then `fields` in order. A
// refusal adds "error" and, unless it is uncertain, "not_dispatched" true: nothing of a refused
// request was applied.
LocalCoreFrame okReply(const StandinRequest& request, const boost::json::object& fields = {});
LocalCoreFrame refusalReply(const StandinRequest& request, const Refusal& refusal);
// A refusal to a frame whose body named no usable id; `id` is repeated when it was a text no
// longer than a request's id may be.
LocalCoreFrame refusalReply(const std::array<std::uint8_t, 16>& correlation,
                            const std::optional<std::string>& id, const Refusal& refusal);

} // namespace pelko::standin
