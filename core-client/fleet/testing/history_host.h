#pragma once

// A fake host that keeps session histories and serves them to fleet gathering: "session.sync"
// answers with the events after the request's "after" up to the session's head, binary ("PLKF")
// when the request asks for it and JSON otherwise; "fleet.next" answers with a "PLKH" head record
// of every session whenever the heads changed since the last answer (the first answer included),
// and waits otherwise. Scripts of the FakeHost may replace either answer.
//
//   HistoryHost host('1', {"fleet_heads_v1", "sync_binary_v1"});
//   host.addSession('2', 40);             // session 22…2, incarnation cc…c, events 1 to 40
//   auto sessions = host.sessions();      // LocalCoreSession entries for the receiver

#include "core-client/local_client/testing/fake_host.h"
#include "core-client/protocol/local_core_session.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"
#include "native/testing/event_batch_builder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pelko::test_support {

class HistoryHost {
  public:
    // The host's identity is `digit` repeated 32 times.
    explicit HistoryHost(char digit, std::vector<std::string> capabilities = {})
        : identity_(32, digit), capabilities_(std::move(capabilities)) {
        host_.on("hello",
                 [this](const FakeHost::Request& r) { return FakeHost::ok(r, helloBody()); });
        host_.on("session.sync", [this](const FakeHost::Request& r) { return sync(r); });
        host_.on("fleet.next", [this](const FakeHost::Request& r) { return next(r); });
    }

    FakeHost& fake() { return host_; }
    const std::string& path() const { return host_.path(); }
    CoreIdentity identity() const { return CoreIdentity::fromHex(identity_); }

    // A session of this host whose events run from 1 to `head`; `incarnation` a hexadecimal digit.
    // Digits are lower-case.
    void addSession(char session, std::uint64_t head, char incarnation = 'c') {
        std::lock_guard guard(mutex_);
        heads_[{session, incarnation}] = head;
        ++changes_;
        changed_.notify_all();
    }
    CoreSessionTarget target(char session, char incarnation = 'c') const {
        return CoreSessionTarget(identity(), CoreIdentity::fromHex(std::string(32, session)),
                                 CoreIdentity::fromHex(std::string(32, incarnation)));
    }
    std::vector<LocalCoreSession> sessions() const {
        std::lock_guard guard(mutex_);
        std::vector<LocalCoreSession> out;
        for (const auto& [key, head] : heads_) {
            LocalCoreSession session;
            session.target = target(key.first, key.second);
            session.provider = "codex";
            session.project = "/work/app";
            session.state = "running";
            session.cursor = head;
            out.push_back(session);
        }
        return out;
    }

    // Events per page and the body bytes of each.
    void pageShape(std::uint64_t events, std::uint32_t bodyLength) {
        std::lock_guard guard(mutex_);
        eventsPerPage_ = events;
        bodyLength_ = bodyLength;
    }
    // Every answer waits this long first.
    void delayAnswers(std::chrono::milliseconds delay) {
        std::lock_guard guard(mutex_);
        delay_ = delay;
    }

    // The batch of events (after, last] of `target`, each of the page's body length.
    Bytes batch(const CoreSessionTarget& target, std::uint64_t after, std::uint64_t last) const {
        std::vector<BatchEvent> events;
        for (std::uint64_t sequence = after + 1; sequence <= last; ++sequence)
            events.push_back({target.native(), sequence, bodyLength_});
        return eventBatch(events);
    }
    // A "PLKF" page of `target` after `after` ending at `next` with `batch`.
    static Bytes binaryPage(const CoreSessionTarget& target, std::uint64_t after,
                            std::uint64_t next, const Bytes& batch, bool pruned = false) {
        Bytes out = {'P', 'L', 'K', 'F', 1, static_cast<std::uint8_t>(pruned ? 1 : 0)};
        const Bytes key = target.data();
        out.insert(out.end(), key.begin(), key.end());
        putBigEndian(out, after, 8);
        putBigEndian(out, next, 8);
        out.insert(out.end(), batch.begin(), batch.end());
        return out;
    }
    static LocalCoreFrame binaryReply(const FakeHost::Request& r, Bytes body) {
        LocalCoreFrame frame;
        frame.kind = LocalCoreFrame::response;
        frame.correlation = r.frame.correlation;
        frame.body = std::move(body);
        return frame;
    }
    static std::uint64_t afterOf(const FakeHost::Request& r) {
        auto* after = r.body.if_contains("after");
        return after && after->is_number() ? after->to_number<std::uint64_t>() : 0;
    }
    static CoreSessionTarget targetOf(const FakeHost::Request& r) {
        const auto& t = r.body.at("target").as_object();
        auto id = [&](const char* key) {
            return CoreIdentity::fromHex(std::string(t.at(key).as_string()));
        };
        return CoreSessionTarget(id("host"), id("session"), id("incarnation"));
    }

    // The page this host answers `r` with: the events after its "after", at most a page's worth.
    FakeHost::Action sync(const FakeHost::Request& r) {
        std::unique_lock lock(mutex_);
        const CoreSessionTarget target = targetOf(r);
        const std::uint64_t after = afterOf(r);
        const auto delay = delay_;
        auto found = heads_.find({target.session.text()[0], target.incarnation.text()[0]});
        if (found == heads_.end() || target.host != identity()) {
            lock.unlock();
            return delayed(FakeHost::refuse(r, "SessionNotFound"), delay);
        }
        const std::uint64_t last = std::min(found->second, after + eventsPerPage_);
        const Bytes events = last > after ? batch(target, after, last) : Bytes();
        lock.unlock();
        auto* binary = r.body.if_contains("binary_sync");
        if (binary && binary->is_bool() && binary->as_bool()) {
            FakeHost::Action action;
            action.reply = binaryReply(r, binaryPage(target, after, std::max(last, after), events));
            return delayed(std::move(action), delay);
        }
        return delayed(FakeHost::ok(r, {{"target", r.body.at("target")},
                                        {"cursor", std::max(last, after)},
                                        {"has_more", false},
                                        {"batch_base64", json::base64Encode(events)}}),
                       delay);
    }

    // A head record of every session, once the heads changed since the last one.
    FakeHost::Action next(const FakeHost::Request& r) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10),
                          [&] { return changes_ != answered_ || closing_; });
        if (closing_ || changes_ == answered_)
            return FakeHost::silent();
        answered_ = changes_;
        Bytes record = {'P', 'L', 'K', 'H', 1, static_cast<std::uint8_t>(heads_.size() - 1)};
        const Bytes host = identity().data();
        record.insert(record.end(), host.begin(), host.end());
        for (const auto& [key, head] : heads_) {
            record.insert(record.end(), 16, static_cast<std::uint8_t>(hexValue(key.first) * 17));
            record.insert(record.end(), 16, static_cast<std::uint8_t>(hexValue(key.second) * 17));
            putBigEndian(record, head, 8);
        }
        FakeHost::Action action;
        action.reply = binaryReply(r, std::move(record));
        return action;
    }

    // Ends every "fleet.next" that waits, so the host's threads can stop.
    void close() {
        std::lock_guard guard(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    ~HistoryHost() { close(); }

  private:
    boost::json::object helloBody() const {
        boost::json::object fields{{"host", identity_}};
        boost::json::array words;
        for (const auto& word : capabilities_)
            words.emplace_back(word);
        fields["capabilities"] = std::move(words);
        return fields;
    }
    static int hexValue(char digit) {
        return digit <= '9' ? digit - '0' : std::tolower(digit) - 'a' + 10;
    }
    static FakeHost::Action delayed(FakeHost::Action action, std::chrono::milliseconds by) {
        action.delay = by;
        return action;
    }

    std::string identity_;
    std::vector<std::string> capabilities_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::pair<char, char>, std::uint64_t> heads_;
    std::uint64_t changes_ = 0;
    std::uint64_t answered_ = 0;
    bool closing_ = false;
    std::uint64_t eventsPerPage_ = 8;
    std::uint32_t bodyLength_ = 64;
    std::chrono::milliseconds delay_{0};
    // Declared last: its serving threads use everything above, so they end first.
    FakeHost host_;
};

} // namespace pelko::test_support
