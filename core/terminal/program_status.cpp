#include "core/terminal/program_status.h"

#include "core/json/json_reader.h"

#include <algorithm>

namespace pelko {
namespace {

using State = CoreProgramStatus::State;
using Kind = CoreProgramStatus::Kind;

constexpr json::RawTable<State, 6> kStates{{
    {State::idle, "idle"},
    {State::working, "working"},
    {State::done, "done"},
    {State::blocked, "blocked"},
    {State::error, "error"},
    {State::clear, "clear"},
}};

constexpr json::RawTable<Kind, 3> kKinds{{
    {Kind::permission, "permission"},
    {Kind::question, "question"},
    {Kind::auth, "auth"},
}};

std::optional<std::int64_t> clamped(std::optional<std::int64_t> progress) {
    if (!progress)
        return std::nullopt;
    return std::clamp<std::int64_t>(*progress, 0, 100);
}

} // namespace

CoreProgramStatus::CoreProgramStatus(std::string id, State state, std::optional<Kind> kind,
                                     std::optional<std::int64_t> progress, std::string app,
                                     std::string title, std::string message, bool trusted)
    : id(std::move(id)), state(state), kind(kind), progress(clamped(progress)), app(std::move(app)),
      title(std::move(title)), message(std::move(message)), trusted(trusted) {}

CoreProgramStatus CoreProgramStatus::fromJSON(const boost::json::value& value,
                                              const std::string& path) {
    json::ObjectReader r(value, path);
    auto id = r.optionalString("id").value_or("");
    auto state = r.raw("state", kStates);
    auto kind = r.optionalRaw("kind", kKinds);
    auto progress = r.optionalInteger<std::int64_t>("progress");
    auto app = r.optionalString("app").value_or("");
    auto title = r.optionalString("title").value_or("");
    auto message = r.optionalString("message").value_or("");
    auto trusted = r.optionalBoolean("trusted").value_or(false);
    return CoreProgramStatus(std::move(id), state, kind, progress, std::move(app), std::move(title),
                             std::move(message), trusted);
}

boost::json::object CoreProgramStatus::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["state"] = json::rawOf(state, kStates);
    json::setIfPresent(o, "kind", kind, [](const auto& v) { return json::rawOf(v, kKinds); });
    json::setIfPresent(o, "progress", progress);
    o["app"] = app;
    o["title"] = title;
    o["message"] = message;
    o["trusted"] = trusted;
    return o;
}

CoreProgramResume CoreProgramResume::fromJSON(const boost::json::value& value,
                                              const std::string& path) {
    json::ObjectReader r(value, path);
    CoreProgramResume out;
    out.pid = r.optionalInteger<std::uint32_t>("pid");
    out.command = r.string("command");
    out.cwd = r.optionalString("cwd");
    out.risk = r.string("risk");
    out.riskReason = r.optionalString("risk_reason");
    out.resumable = r.boolean("resumable");
    out.failed = r.boolean("failed");
    out.count = r.optionalInteger<std::int64_t>("count");
    return out;
}

boost::json::object CoreProgramResume::toJSON() const {
    boost::json::object o;
    json::setIfPresent(o, "pid", pid);
    o["command"] = command;
    json::setIfPresent(o, "cwd", cwd);
    o["risk"] = risk;
    o["resumable"] = resumable;
    o["failed"] = failed;
    json::setIfPresent(o, "count", count);
    json::setIfPresent(o, "risk_reason", riskReason);
    return o;
}

} // namespace pelko
