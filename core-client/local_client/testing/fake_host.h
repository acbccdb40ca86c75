#pragma once

// A scripted host for client tests: a Unix listener in a private temporary folder that answers
// each request by its `op`. A script can answer, refuse with a code, wait past a deadline, drop
// the connection (also in the middle of a frame), answer with a wrong kind, correlation or `id`,
// and push frames before and after its answer. The subscriptions' scripts accept a subscription
// and then push its frames (session events of kind 3, attention pages and liveness reports of kind
// 4), refuse it with "HistoryPruned", and answer acknowledgements; `pushTo` ends or feeds a live
// subscription later.
//
//   pelko::test_support::FakeHost host;
//   host.on("session.list", [](const FakeHost::Request& r) {
//       return FakeHost::ok(r, {{"sessions", boost::json::array{}}});
//   });
//   host.on("work.start", [](const FakeHost::Request& r) { return FakeHost::refuse(r, "Busy"); });
//   host.on("session.status", [](const FakeHost::Request& r) { return FakeHost::status(r); });
//   CoreLocalConnector connector(host.path());
//
// Every connection is served on a thread of its own (LoopbackListener); the destructor ends them.

#include "core-client/protocol/local_core_frame.h"
#include "core/base/testing/loopback_listener.h"
#include "core/base/testing/temp_dir.h"
#include "core/json/json_error.h"
#include "core/json/json_member_scan.h"
#include "core/json/json_writer.h"
#include "core/platform/user_directories.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

class FakeHost {
  public:
    struct Request {
        std::size_t connection = 0; // 1 for the first connection accepted
        LocalCoreFrame frame;
        boost::json::object body;
        std::string op;
        std::string id;
    };

    // What the host does with one request.
    struct Action {
        enum class Close { keep, before, midFrame, after };
        std::optional<LocalCoreFrame> reply; // none: no answer at all
        std::optional<Bytes> raw;            // written instead of a reply frame
        std::vector<LocalCoreFrame> pushBefore;
        std::vector<LocalCoreFrame> pushAfter; // written after the reply
        std::chrono::milliseconds delay{0};
        // With Close::midFrame, how much of the reply is written before the drop.
        std::size_t bytesBeforeDrop = 40;
        // Write the reply's first bytes, wait `delay`, then the rest.
        bool splitAroundDelay = false;
        Close close = Close::keep;
        // Parts of the reply's body written before and after `reply->body` (the frame's length
        // counts them): long prepared texts that every answer shares instead of copying.
        std::shared_ptr<const std::string> replyPrefix;
        std::shared_ptr<const std::string> replySuffix;
    };
    using Script = std::function<Action(const Request&)>;

    explicit FakeHost(std::string name = std::string(platform::kHostSocketName))
        : folder_("pelko-fake-host") {
        path_ = (folder_.path() / name).string();
        on("hello", [](const Request& r) { return ok(r, helloFields()); });
        listener_.start(
            LoopbackListener::unixSocket(path_), [this](int fd, std::size_t n) { serve(fd, n); },
            [this](int fd, std::size_t number) {
                std::lock_guard guard(mutex_);
                numbered_[number] = fd;
            });
    }

    // The serving threads use the scripts and records below, so they end first.
    ~FakeHost() { listener_.stop(); }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the script of `op`. Requests of an op without a script get no answer.
    void on(const std::string& op, Script script) {
        std::lock_guard guard(mutex_);
        scripts_[op] = std::make_shared<const Script>(std::move(script));
    }

    // The identity the default hello names, 32 hexadecimal digits.
    static std::string hostIdentity() { return std::string(32, 'a'); }
    static boost::json::object helloFields() { return {{"host", hostIdentity()}}; }

    // Building answers.
    static LocalCoreFrame replyFrame(const Request& r, boost::json::object body) {
        LocalCoreFrame frame;
        frame.kind = LocalCoreFrame::response;
        frame.correlation = r.frame.correlation;
        std::string text = serialized(boost::json::value(std::move(body)));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        frame.body.assign(bytes, bytes + text.size());
        return frame;
    }
    // Boost's text, written faster for long strings by the engine's writer, which gives the
    // same bytes for everything but doubles (tests read replies' number texts, so those keep
    // Boost's form) and refuses what is not valid UTF-8 (written by Boost then).
    static std::string serialized(const boost::json::value& body) {
        if (!holdsDouble(body)) {
            try {
                return json::write(body, json::WriteOptions::compact().withoutEscapingSlashes());
            } catch (const json::JsonError&) {
            }
        }
        return boost::json::serialize(body);
    }
    static bool holdsDouble(const boost::json::value& value) {
        if (value.is_double())
            return true;
        if (const auto* array = value.if_array())
            return std::any_of(array->begin(), array->end(),
                               [](const auto& element) { return holdsDouble(element); });
        if (const auto* object = value.if_object())
            return std::any_of(object->begin(), object->end(),
                               [](const auto& member) { return holdsDouble(member.value()); });
        return false;
    }
    static Action ok(const Request& r, boost::json::object fields = {}) {
        fields["id"] = r.id;
        fields["ok"] = true;
        Action action;
        action.reply = replyFrame(r, std::move(fields));
        return action;
    }
    static Action refuse(const Request& r, const std::string& code,
                         boost::json::object fields = {}) {
        fields["id"] = r.id;
        fields["ok"] = false;
        fields["error"] = code;
        Action action;
        action.reply = replyFrame(r, std::move(fields));
        return action;
    }
    // A hello naming this host and offering `capabilities`.
    static Action hello(const Request& r, const std::vector<std::string>& capabilities) {
        boost::json::object fields = helloFields();
        boost::json::array words;
        for (const auto& word : capabilities)
            words.emplace_back(word);
        fields["capabilities"] = std::move(words);
        return ok(r, std::move(fields));
    }

    // Sessions on this host: the wire target of session `session` and incarnation
    // `incarnation` (each a hexadecimal digit repeated 32 times, or 32 digits).
    static boost::json::object target(const std::string& session, const std::string& incarnation,
                                      const std::string& host = hostIdentity()) {
        auto widen = [](const std::string& text) {
            return text.size() == 1 ? std::string(32, text[0]) : text;
        };
        return {{"host", widen(host)},
                {"session", widen(session)},
                {"incarnation", widen(incarnation)}};
    }
    // The request's own "target", or null without one.
    static boost::json::value targetOf(const Request& r) {
        auto* found = r.body.if_contains("target");
        return found ? *found : boost::json::value(nullptr);
    }
    // A "session.status" answer for the session the request names: the four keys a status
    // needs, then `more` (which may replace any of them).
    static Action status(const Request& r, boost::json::object more = {}) {
        boost::json::object fields{{"target", targetOf(r)},
                                   {"provider", "codex"},
                                   {"project", "/work/app"},
                                   {"state", "running"},
                                   {"pending_requests", boost::json::array{}}};
        for (auto& [key, value] : more)
            fields[key] = value;
        return ok(r, std::move(fields));
    }
    // One entry of a session list on this host.
    static boost::json::object sessionEntry(const std::string& session,
                                            const std::string& incarnation = "c") {
        return {{"target", target(session, incarnation)},
                {"provider", "codex"},
                {"project", "/work/app"},
                {"state", "running"},
                {"cursor", 0}};
    }
    // A "session.list" answer with `count` sessions of this host, numbered from 1.
    static Action sessionList(const Request& r, std::size_t count) {
        boost::json::array sessions;
        for (std::size_t i = 1; i <= count; ++i) {
            char digits[33];
            std::snprintf(digits, sizeof(digits), "%032zx", i);
            sessions.push_back(sessionEntry(digits));
        }
        return ok(r, {{"sessions", std::move(sessions)}});
    }
    // A refusal of the host that dispatched nothing, which the client reads as `refused`.
    static Action refusal(const Request& r, const std::string& code) {
        return refuse(r, code, {{"not_dispatched", true}});
    }
    static Action silent() { return Action{}; }
    static Action drop() {
        Action action;
        action.close = Action::Close::before;
        return action;
    }
    static LocalCoreFrame pushed(std::uint32_t kind, const std::array<std::uint8_t, 16>& to,
                                 const boost::json::object& body) {
        LocalCoreFrame frame;
        frame.kind = kind;
        frame.correlation = to;
        std::string text = boost::json::serialize(body);
        frame.body.assign(text.begin(), text.end());
        return frame;
    }

    // ---- Scripts of listings, attention items and sessions ------------------------------
    // The least attention item the client accepts: a notice `id` of one session.
    static boost::json::object attentionItem(std::uint64_t id,
                                             const std::string& host = hostIdentity()) {
        return {
            {"id", id}, {"target", target("b", "c", host)}, {"kind", "notify"}, {"sequence", id}};
    }
    static boost::json::array attentionItems(std::initializer_list<std::uint64_t> ids) {
        boost::json::array items;
        for (auto id : ids)
            items.push_back(attentionItem(id));
        return items;
    }
    // Answers a paged request by its "after" (0 when absent) with the fields of that page;
    // a cursor without a page is refused with "NoSuchPage".
    static Script paged(std::map<std::uint64_t, boost::json::object> pages) {
        return [pages = std::move(pages)](const Request& r) {
            std::uint64_t after = 0;
            if (auto* a = r.body.if_contains("after"); a && a->is_number())
                after = a->to_number<std::uint64_t>();
            auto found = pages.find(after);
            return found == pages.end() ? refuse(r, "NoSuchPage") : ok(r, found->second);
        };
    }
    // Answers with a body written exactly as `text`, whose "$ID" stands for the request id.
    // The text is read where it is (a script may capture a long one) and written once.
    static Action verbatim(const Request& r, std::string_view text) {
        Action action;
        LocalCoreFrame& frame = action.reply.emplace();
        frame.kind = LocalCoreFrame::response;
        frame.correlation = r.frame.correlation;
        const auto at = text.find("$ID");
        const std::string_view id = at == std::string_view::npos ? std::string_view() : r.id;
        frame.body.reserve(text.size() + id.size());
        const auto append = [&frame](std::string_view part) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
            frame.body.insert(frame.body.end(), bytes, bytes + part.size());
        };
        append(text.substr(0, at));
        if (at != std::string_view::npos) {
            append(id);
            append(text.substr(at + 3));
        }
        return action;
    }
    // Answers every request with `text` as `verbatim` does, the text split once at its "$ID":
    // each reply frame is written from the shared parts around the request's id, for scripts
    // that answer many requests with one long text.
    static Script prepared(std::string text) {
        const auto at = text.find("$ID");
        const bool named = at != std::string::npos;
        auto prefix = std::make_shared<const std::string>(text.substr(0, at));
        auto suffix = std::make_shared<const std::string>(named ? text.substr(at + 3) : "");
        return [prefix, suffix, named](const Request& r) {
            Action action;
            LocalCoreFrame& frame = action.reply.emplace();
            frame.kind = LocalCoreFrame::response;
            frame.correlation = r.frame.correlation;
            if (named)
                frame.body = toBytes(r.id);
            action.replyPrefix = prefix;
            action.replySuffix = suffix;
            return action;
        };
    }
    // Refuses a request for the owner's proof until it carries an owner confirmation, then
    // answers it with `then`.
    static Script provingOwner(Script then) {
        return [then = std::move(then)](const Request& r) {
            return r.body.contains("owner_confirmation")
                       ? then(r)
                       : refuse(r, "OwnerProofRequired", {{"not_dispatched", true}});
        };
    }
    // A "session.status" answer of an agent that speaks ACP, with its configuration status.
    static Action acpStatus(const Request& r, boost::json::value configuration) {
        return status(r, {{"provider", "acp"}, {"acp_configuration", std::move(configuration)}});
    }
    // An overview page answer: this host, the request's "after", its "overview_revision" (7
    // when it asked for any), `list` under `key` (left out when null), then `fields`, whose
    // nulls remove a key.
    static Action overviewPage(const Request& r, const std::string& key,
                               const boost::json::value& list, const boost::json::object& fields) {
        auto number = [&r](const char* name) -> std::uint64_t {
            auto* found = r.body.if_contains(name);
            return found && found->is_number() ? found->to_number<std::uint64_t>() : 0;
        };
        const std::uint64_t revision = number("overview_revision");
        boost::json::object page{{"host", hostIdentity()},
                                 {"after", number("after")},
                                 {"overview_revision", revision == 0 ? 7 : revision}};
        if (!list.is_null())
            page[key] = list;
        for (const auto& [name, value] : fields) {
            if (value.is_null())
                page.erase(name);
            else
                page[name] = value;
        }
        return ok(r, std::move(page));
    }
    // The requests of `op`, in arrival order.
    std::vector<Request> requestsOf(const std::string& op) const {
        std::lock_guard guard(mutex_);
        std::vector<Request> found;
        for (const auto& r : requests_)
            if (r.op == op)
                found.push_back(r);
        return found;
    }
    // The latest request of `op`; an empty request (no op) when none arrived.
    Request last(const std::string& op) const {
        std::lock_guard guard(mutex_);
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
            if (it->op == op)
                return *it;
        return {};
    }

    // ---- Subscriptions ------------------------------------------------------------------
    // Frames that belong to the subscription `r` opened: its id's 16 bytes are their correlation.
    static std::array<std::uint8_t, 16> correlationOf(const Request& r) {
        return r.frame.correlation;
    }
    // A session-event frame (kind 3); its body is the native event bytes.
    static LocalCoreFrame eventFrame(const Request& r, Bytes body) {
        LocalCoreFrame frame;
        frame.kind = 3;
        frame.correlation = correlationOf(r);
        frame.body = std::move(body);
        return frame;
    }
    // An attention page (kind 4) with `items` and the fields given.
    static LocalCoreFrame pageFrame(const Request& r, boost::json::array items,
                                    boost::json::object fields = {}) {
        fields["attention"] = std::move(items);
        if (!fields.contains("after"))
            fields["after"] = 0;
        return pushed(4, correlationOf(r), fields);
    }
    // A liveness report (kind 4).
    static LocalCoreFrame livenessFrame(const Request& r, std::uint64_t alive = 1,
                                        std::uint32_t everyMs = 10'000) {
        return pushed(4, correlationOf(r), {{"alive", alive}, {"every_ms", everyMs}});
    }
    // Accepts the subscription and then pushes `frames` on its connection.
    static Action subscribed(const Request& r, std::vector<LocalCoreFrame> frames = {},
                             boost::json::object fields = {}) {
        Action action = ok(r, std::move(fields));
        action.pushAfter = std::move(frames);
        return action;
    }
    // The host no longer holds the events after the client's cursor: it resumes after
    // `resetAfter` for `target` (leave either out with nullopt).
    static boost::json::object prunedFields(const Request& r,
                                            std::optional<std::uint64_t> resetAfter,
                                            std::optional<boost::json::object> target) {
        boost::json::object fields{{"id", r.id}, {"ok", false}, {"error", "HistoryPruned"}};
        if (resetAfter)
            fields["reset_after"] = *resetAfter;
        if (target)
            fields["target"] = *target;
        return fields;
    }
    static Action historyPruned(const Request& r, std::optional<std::uint64_t> resetAfter,
                                std::optional<boost::json::object> target) {
        Action action;
        action.reply = replyFrame(r, prunedFields(r, resetAfter, std::move(target)));
        return action;
    }
    // The same refusal ending a subscription that is already live (a kind-2 frame on it).
    static LocalCoreFrame prunedFrame(const Request& r, std::optional<std::uint64_t> resetAfter,
                                      std::optional<boost::json::object> target) {
        return replyFrame(r, prunedFields(r, resetAfter, std::move(target)));
    }
    // The host's answer to "attention.ack".
    static Action acknowledged(const Request& r, std::uint64_t after) {
        return ok(r, {{"after", after}});
    }
    // "attention.subscribe" accepted, pushing `frames`; every acknowledgement answered.
    void acceptAttention(std::function<std::vector<LocalCoreFrame>(const Request&)> frames = {}) {
        on("attention.subscribe", [frames](const Request& r) {
            return subscribed(r, frames ? frames(r) : std::vector<LocalCoreFrame>{});
        });
        on("attention.ack", [](const Request& r) {
            auto* after = r.body.if_contains("after");
            return acknowledged(r, after && after->is_int64()    ? after->as_int64()
                                   : after && after->is_uint64() ? after->as_uint64()
                                                                 : 0);
        });
    }

    // The last request of `op`, if any.
    std::optional<Request> lastRequest(const std::string& op) const {
        std::lock_guard guard(mutex_);
        for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
            if (it->op == op)
                return *it;
        return std::nullopt;
    }

    // Pushes a frame on connection `connection` (numbered as in Request); false once it closed.
    bool pushTo(std::size_t connection, const LocalCoreFrame& frame) {
        // Held across the write, so the descriptor is not closed and reused meanwhile.
        std::lock_guard writing(writing_);
        int fd;
        {
            std::lock_guard guard(mutex_);
            auto found = numbered_.find(connection);
            if (found == numbered_.end())
                return false;
            fd = found->second;
        }
        return LoopbackListener::writeAll(fd, frame.encoded());
    }
    // Whether connection `connection` is still open: the host has not closed it and the client
    // has not closed its end. The client's close is seen at once, not only once the serving
    // thread has read the end of the stream, which it may do after a later connection's request.
    bool isOpen(std::size_t connection) const {
        std::lock_guard guard(mutex_);
        auto found = numbered_.find(connection);
        if (found == numbered_.end())
            return false;
        // The descriptor is closed only under the same lock, after it left the table.
        pollfd probe{found->second, POLLRDHUP, 0};
        return ::poll(&probe, 1, 0) == 0 || (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
    }
    // Blocks until connection `connection` was closed by the client (or `limit` passed).
    bool waitForClose(std::size_t connection,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return numbered_.count(connection) == 0; });
    }

    // Off: requests are answered but not kept, so the record queries and waits see none of
    // those that arrive meanwhile (a benchmark's long bodies would pile up otherwise).
    void keepRequests(bool keep) {
        std::lock_guard guard(mutex_);
        keepRequests_ = keep;
    }
    // Off: a request's body is not parsed, only its "op" and "id" are read (in one pass that
    // builds nothing), and `body` stays empty: for scripts that do not read the body.
    void parseBodies(bool parse) { parseBodies_ = parse; }

    std::vector<Request> requests() const {
        std::lock_guard guard(mutex_);
        return {requests_.begin(), requests_.end()};
    }
    std::size_t requestCount(const std::string& op) const {
        std::lock_guard guard(mutex_);
        return static_cast<std::size_t>(std::count_if(
            requests_.begin(), requests_.end(), [&](const Request& r) { return r.op == op; }));
    }
    std::size_t connectionCount() const { return listener_.connectionCount(); }
    // Bytes read from all connections, frames or not.
    std::size_t bytesReceived() const { return bytesReceived_.load(); }

    // Pushes a frame on the newest connection, outside any request.
    void push(const LocalCoreFrame& frame) {
        std::lock_guard writing(writing_);
        if (auto fd = listener_.newest())
            LoopbackListener::writeAll(*fd, frame.encoded());
    }

    // Drops every open connection.
    void dropAll() { listener_.shutdownAll(); }

    // Blocks until `count` requests of `op` arrived (or `limit` passed).
    bool waitForRequests(const std::string& op, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] {
            return static_cast<std::size_t>(
                       std::count_if(requests_.begin(), requests_.end(),
                                     [&](const Request& r) { return r.op == op; })) >= count;
        });
    }

  private:
    void serve(int fd, std::size_t number) {
        // The body of a request not kept is read into again: no fresh buffer per request.
        Bytes spare;
        for (;;) {
            Bytes header(LocalCoreFrame::kHeaderLength);
            if (!LoopbackListener::readAll(fd, header.data(), header.size(), &bytesReceived_))
                break;
            std::size_t total;
            try {
                total = LocalCoreFrame::frameLength(header);
            } catch (...) {
                // A header with no valid length ends the read as a closed connection would.
                break;
            }
            Bytes body = std::move(spare);
            body.resize(total - LocalCoreFrame::kHeaderLength);
            if (!LoopbackListener::readAll(fd, body.data(), body.size(), &bytesReceived_))
                break;
            Request request;
            request.connection = number;
            request.frame = LocalCoreFrame::fromParts(header, std::move(body));
            const std::string_view text(reinterpret_cast<const char*>(request.frame.body.data()),
                                        request.frame.body.size());
            if (parseBodies_)
                readBody(text, request);
            else
                readOpAndId(text, request);
            // Shared, not copied: a script may hold large captures.
            std::shared_ptr<const Script> script;
            const Request* recorded = nullptr;
            {
                std::lock_guard guard(mutex_);
                auto found = scripts_.find(request.op);
                if (found != scripts_.end())
                    script = found->second;
                // Kept once: the script reads the record (a deque's elements stay in place).
                recorded = keepRequests_ ? &requests_.emplace_back(std::move(request)) : &request;
            }
            arrived_.notify_all();
            Action action = script ? (*script)(*recorded) : silent();
            if (!perform(fd, action))
                break;
            if (recorded == &request)
                spare = std::move(request.frame.body);
        }
        {
            std::lock_guard writing(writing_);
            listener_.forget(fd);
            std::lock_guard guard(mutex_);
            numbered_.erase(number);
            ::close(fd);
        }
        arrived_.notify_all();
    }

    static void readBody(std::string_view text, Request& request) {
        boost::system::error_code error;
        auto parsed = boost::json::parse(text, error);
        if (error || !parsed.is_object())
            return;
        request.body = std::move(parsed.as_object());
        if (auto* op = request.body.if_contains("op"); op && op->is_string())
            request.op = op->as_string().c_str();
        if (auto* id = request.body.if_contains("id"); id && id->is_string())
            request.id = id->as_string().c_str();
    }
    static void readOpAndId(std::string_view text, Request& request) {
        static constexpr std::string_view kKeys[] = {"op", "id"};
        try {
            const auto found = json::topLevelMembers(text, kKeys);
            if (found[0] && found[0]->is_string())
                request.op = found[0]->as_string().c_str();
            if (found[1] && found[1]->is_string())
                request.id = found[1]->as_string().c_str();
        } catch (const json::JsonError&) {
        }
    }

    // The reply frame with its shared parts joined to its body.
    static LocalCoreFrame wholeReply(const Action& action) {
        LocalCoreFrame frame = *action.reply;
        if (action.replyPrefix)
            frame.body.insert(frame.body.begin(), action.replyPrefix->begin(),
                              action.replyPrefix->end());
        if (action.replySuffix)
            frame.body.insert(frame.body.end(), action.replySuffix->begin(),
                              action.replySuffix->end());
        return frame;
    }

    // One frame (or part of one) at a time, so pushes from the test never split a reply.
    bool write(int fd, ByteView data) {
        std::lock_guard writing(writing_);
        return LoopbackListener::writeAll(fd, data);
    }

    bool perform(int fd, const Action& action) {
        using Close = Action::Close;
        for (const auto& frame : action.pushBefore)
            write(fd, frame.encoded());
        if (action.close == Close::before)
            return false;
        if (!action.raw && action.reply && !action.splitAroundDelay &&
            action.close != Close::midFrame) {
            // A whole reply frame in one write, the body taken from where it is.
            std::this_thread::sleep_for(action.delay);
            const auto prefix = action.replyPrefix ? std::string_view(*action.replyPrefix) : "";
            const auto suffix = action.replySuffix ? std::string_view(*action.replySuffix) : "";
            std::array<std::uint8_t, LocalCoreFrame::kHeaderLength> header;
            LocalCoreFrame::encodeHeader(action.reply->kind, action.reply->correlation,
                                         prefix.size() + action.reply->body.size() + suffix.size(),
                                         header.data());
            {
                std::lock_guard writing(writing_);
                LoopbackListener::writeParts(
                    fd, {header, asBytes(prefix), action.reply->body, asBytes(suffix)});
            }
            for (const auto& frame : action.pushAfter)
                write(fd, frame.encoded());
            return action.close == Close::keep;
        }
        Bytes reply = action.raw     ? *action.raw
                      : action.reply ? wholeReply(action).encoded()
                                     : Bytes{};
        if (action.splitAroundDelay && !reply.empty()) {
            std::size_t first = std::min<std::size_t>(action.bytesBeforeDrop, reply.size());
            write(fd, ByteView(reply).first(first));
            std::this_thread::sleep_for(action.delay);
            write(fd, ByteView(reply).subspan(first));
            return action.close == Close::keep;
        }
        std::this_thread::sleep_for(action.delay);
        if (action.close == Close::midFrame) {
            write(fd, ByteView(reply).first(std::min(action.bytesBeforeDrop, reply.size())));
            return false;
        }
        if (!reply.empty())
            write(fd, reply);
        for (const auto& frame : action.pushAfter)
            write(fd, frame.encoded());
        return action.close == Close::keep;
    }

    TempDir folder_;
    std::string path_;
    std::atomic<std::size_t> bytesReceived_{0};

    // Taken before mutex_ when both are needed.
    std::mutex writing_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, std::shared_ptr<const Script>> scripts_;
    std::deque<Request> requests_;
    bool keepRequests_ = true;
    std::atomic<bool> parseBodies_{true};
    std::map<std::size_t, int> numbered_;
    LoopbackListener listener_;
};

} // namespace pelko::test_support
