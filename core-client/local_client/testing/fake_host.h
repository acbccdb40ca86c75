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

    explicit FakeHost(std::string name = std::string(platform::kHostSocketName));

    // The serving threads use the scripts and records below, so they end first.
    ~FakeHost() { listener_.stop(); }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the script of `op`. Requests of an op without a script get no answer.
    void on(const std::string& op, Script script);

    // The identity the default hello names, 32 hexadecimal digits.
    static std::string hostIdentity() { return std::string(32, 'a'); }
    static boost::json::object helloFields() { return {{"host", hostIdentity()}}; }

    // Building answers.
    static LocalCoreFrame replyFrame(const Request& r, boost::json::object body);
    // Boost's text, written faster for long strings by the engine's writer, which gives the
    // same bytes for everything but doubles (tests read replies' number texts, so those keep
    // Boost's form) and refuses what is not valid UTF-8 (written by Boost then).
    static std::string serialized(const boost::json::value& body);
    static bool holdsDouble(const boost::json::value& value);
    static Action ok(const Request& r, boost::json::object fields = {});
    static Action refuse(const Request& r, const std::string& code,
                         boost::json::object fields = {});
    // A hello naming this host and offering `capabilities`.
    static Action hello(const Request& r, const std::vector<std::string>& capabilities);

    // Sessions on this host: the wire target of session `session` and incarnation
    // `incarnation` (each a hexadecimal digit repeated 32 times, or 32 digits).
    static boost::json::object target(const std::string& session, const std::string& incarnation,
                                      const std::string& host = hostIdentity());
    // The request's own "target", or null without one.
    static boost::json::value targetOf(const Request& r);
    // A "session.status" answer for the session the request names: the four keys a status
    // needs, then `more` (which may replace any of them).
    static Action status(const Request& r, boost::json::object more = {});
    // One entry of a session list on this host.
    static boost::json::object sessionEntry(const std::string& session,
                                            const std::string& incarnation = "c");
    // A "session.list" answer with `count` sessions of this host, numbered from 1.
    static Action sessionList(const Request& r, std::size_t count);
    // A refusal of the host that dispatched nothing, which the client reads as `refused`.
    static Action refusal(const Request& r, const std::string& code);
    static Action silent() { return Action{}; }
    static Action drop();
    static LocalCoreFrame pushed(std::uint32_t kind, const std::array<std::uint8_t, 16>& to,
                                 const boost::json::object& body);

    // ---- Scripts of listings, attention items and sessions ------------------------------
    // The least attention item the client accepts: a notice `id` of one session.
    static boost::json::object attentionItem(std::uint64_t id,
                                             const std::string& host = hostIdentity());
    static boost::json::array attentionItems(std::initializer_list<std::uint64_t> ids);
    // Answers a paged request by its "after" (0 when absent) with the fields of that page;
    // a cursor without a page is refused with "NoSuchPage".
    static Script paged(std::map<std::uint64_t, boost::json::object> pages);
    // Answers with a body written exactly as `text`, whose "$ID" stands for the request id.
    // The text is read where it is (a script may capture a long one) and written once.
    static Action verbatim(const Request& r, std::string_view text);
    // Answers every request with `text` as `verbatim` does, the text split once at its "$ID":
    // each reply frame is written from the shared parts around the request's id, for scripts
    // that answer many requests with one long text.
    static Script prepared(std::string text);
    // Refuses a request for the owner's proof until it carries an owner confirmation, then
    // answers it with `then`.
    static Script provingOwner(Script then);
    // A "session.status" answer of an agent that speaks ACP, with its configuration status.
    static Action acpStatus(const Request& r, boost::json::value configuration);
    // An overview page answer: this host, the request's "after", its "overview_revision" (7
    // when it asked for any), `list` under `key` (left out when null), then `fields`, whose
    // nulls remove a key.
    static Action overviewPage(const Request& r, const std::string& key,
                               const boost::json::value& list, const boost::json::object& fields);
    // The requests of `op`, in arrival order.
    std::vector<Request> requestsOf(const std::string& op) const;
    // The latest request of `op`; an empty request (no op) when none arrived.
    Request last(const std::string& op) const;

    // ---- Subscriptions ------------------------------------------------------------------
    // Frames that belong to the subscription `r` opened: its id's 16 bytes are their correlation.
    static std::array<std::uint8_t, 16> correlationOf(const Request& r);
    // A session-event frame (kind 3); its body is the native event bytes.
    static LocalCoreFrame eventFrame(const Request& r, Bytes body);
    // An attention page (kind 4) with `items` and the fields given.
    static LocalCoreFrame pageFrame(const Request& r, boost::json::array items,
                                    boost::json::object fields = {});
    // A liveness report (kind 4).
    static LocalCoreFrame livenessFrame(const Request& r, std::uint64_t alive = 1,
                                        std::uint32_t everyMs = 10'000);
    // Accepts the subscription and then pushes `frames` on its connection.
    static Action subscribed(const Request& r, std::vector<LocalCoreFrame> frames = {},
                             boost::json::object fields = {});
    // The host no longer holds the events after the client's cursor: it resumes after
    // `resetAfter` for `target` (leave either out with nullopt).
    static boost::json::object prunedFields(const Request& r,
                                            std::optional<std::uint64_t> resetAfter,
                                            std::optional<boost::json::object> target);
    static Action historyPruned(const Request& r, std::optional<std::uint64_t> resetAfter,
                                std::optional<boost::json::object> target);
    // The same refusal ending a subscription that is already live (a kind-2 frame on it).
    static LocalCoreFrame prunedFrame(const Request& r, std::optional<std::uint64_t> resetAfter,
                                      std::optional<boost::json::object> target);
    // The host's answer to "attention.ack".
    static Action acknowledged(const Request& r, std::uint64_t after);
    // "attention.subscribe" accepted, pushing `frames`; every acknowledgement answered.
    void acceptAttention(std::function<std::vector<LocalCoreFrame>(const Request&)> frames = {});

    // The last request of `op`, if any.
    std::optional<Request> lastRequest(const std::string& op) const;

    // Pushes a frame on connection `connection` (numbered as in Request); false once it closed.
    // It follows the answers to the requests already read from that connection, so a frame
    // pushed once a request has arrived never reaches the client ahead of the request's reply.
    bool pushTo(std::size_t connection, const LocalCoreFrame& frame);
    // Whether connection `connection` is still open: the host has not closed it and the client
    // has not closed its end. The client's close is seen at once, not only once the serving
    // thread has read the end of the stream, which it may do after a later connection's request.
    bool isOpen(std::size_t connection) const;
    // Blocks until connection `connection` was closed by the client (or `limit` passed).
    bool waitForClose(std::size_t connection,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Off: requests are answered but not kept, so the record queries and waits see none of
    // those that arrive meanwhile (a benchmark's long bodies would pile up otherwise).
    void keepRequests(bool keep);
    // Off: a request's body is not parsed, only its "op" and "id" are read (in one pass that
    // builds nothing), and `body` stays empty: for scripts that do not read the body.
    void parseBodies(bool parse) { parseBodies_ = parse; }

    std::vector<Request> requests() const;
    std::size_t requestCount(const std::string& op) const;
    std::size_t connectionCount() const { return listener_.connectionCount(); }
    // Bytes read from all connections, frames or not.
    std::size_t bytesReceived() const { return bytesReceived_.load(); }

    // Pushes a frame on the newest connection, outside any request.
    void push(const LocalCoreFrame& frame);

    // Drops every open connection.
    void dropAll() { listener_.shutdownAll(); }

    // Blocks until `count` requests of `op` arrived (or `limit` passed).
    bool waitForRequests(const std::string& op, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

  private:
    void serve(int fd, std::size_t number);

    static void readBody(std::string_view text, Request& request);
    static void readOpAndId(std::string_view text, Request& request);

    // The reply frame with its shared parts joined to its body.
    static LocalCoreFrame wholeReply(const Action& action);

    // One frame (or part of one) at a time, so pushes from the test never split a reply.
    bool write(int fd, ByteView data);

    bool perform(int fd, const Action& action);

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
    // Per connection, the requests read from it whose actions have not been performed yet.
    std::map<std::size_t, std::size_t> answering_;
    LoopbackListener listener_;
};

} // namespace pelko::test_support
