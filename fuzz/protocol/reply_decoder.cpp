// Arbitrary bytes as a host's reply body: decoding either gives a record or refuses with one of
// the engine's errors; it never crashes and never throws anything else. Decoding the body (long
// texts taken out while it is read) gives what decoding its parsed value gives.
#include "core-client/protocol/attention_page.h"
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/session_replies.h"
#include "core-client/protocol/session_status_records.h"
#include "core-client/sessions/worktree_records.h"
#include "core/json/json_number_text.h"
#include "core/json/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The error or the texts a decoding ended with.
template <class Read> std::string outcome(Read&& read) {
    try {
        const pelko::LocalCoreResponse reply = read();
        std::string out = reply.succeeded ? "ok" : "not ok";
        for (const auto& field :
             {reply.text, reply.staged, reply.unstaged, reply.dataBase64, reply.error, reply.id})
            out += field ? "|" + *field : "|-";
        return out;
    } catch (const pelko::Error& error) {
        return std::string(error.domain()) + ":" + std::to_string(error.code()) + ":" +
               error.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelko::ByteView body(data, size);
    // Bodies whose numbers need their texts are read a second time, without taking any text.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!pelko::json::mayRoundNumbers(text) &&
        outcome([&] { return pelko::LocalCoreResponse::decode(body); }) !=
            outcome([&] { return pelko::LocalCoreResponse::fromJSON(pelko::json::parse(body)); }))
        std::abort();
    try {
        auto reply = pelko::LocalCoreResponse::decode(body);
        if (auto error = reply.refusal(body))
            (void)error->errorDescription();
        if (reply.target)
            (void)reply.target->sessionTarget();
        if (reply.sessions) {
            for (const auto& entry : *reply.sessions)
                (void)entry.savedRecord();
        }
        if (reply.pendingRequests) {
            for (const auto& request : *reply.pendingRequests)
                (void)request.digest();
        }
        // A push authorization or status read holds a consistent subject, and an authorization
        // reads back equal from its own coding.
        if (reply.pushAuthorization) {
            if (!reply.pushAuthorization->subject.routeConsistent() ||
                pelko::CorePushAuthorization::fromJSON(reply.pushAuthorization->toJSON()) !=
                    *reply.pushAuthorization)
                std::abort();
        }
        if (reply.pushStatus && reply.pushStatus->subject &&
            !reply.pushStatus->subject->routeConsistent())
            std::abort();
    } catch (const pelko::Error&) {
    }
    // The session list's readers: an accepted page or lookup holds only the host's sessions, a
    // page's next cursor lies below the one it was asked from, and a lookup's session begins
    // with the text; an accepted challenge is valid. The start refusal of any code is total.
    try {
        auto reply = pelko::LocalCoreResponse::decode(body);
        reply.rawBody = pelko::SharedBytes{pelko::Bytes(body.begin(), body.end())};
        const pelko::CoreIdentity host;
        const std::uint64_t after = size % 3 == 0 ? 0 : size;
        try {
            const auto page = pelko::readSessionListPage(reply, host, after);
            if (page.sessions.size() > pelko::CoreSessionListPage::kMostSessions)
                std::abort();
            for (const auto& session : page.sessions)
                if (session.target.host != host)
                    std::abort();
            if (page.nextAfter &&
                (*page.nextAfter == 0 || (after != 0 && *page.nextAfter >= after)))
                std::abort();
        } catch (const pelko::Error&) {
        }
        try {
            const std::string text = size % 2 == 0 ? "" : "0";
            const auto found = pelko::lookedUpSession(reply, host, text);
            if (found.host != host || !found.session.text().starts_with(text))
                std::abort();
        } catch (const pelko::Error&) {
        }
        try {
            if (!pelko::readPermissionChallenge(reply, host).isValid())
                std::abort();
        } catch (const pelko::Error&) {
        }
        if (reply.error)
            (void)pelko::CoreStartRefusal(*reply.error);
        (void)pelko::CoreWorktreeName::fromJSON(pelko::json::parse(body), "");
    } catch (const pelko::Error&) {
    }
    try {
        (void)pelko::LocalCoreStatusAccount::fromBody(body);
    } catch (const pelko::Error&) {
    }
    try {
        auto page = pelko::LocalCoreAttentionPage::fromJSON(pelko::json::parse(body));
        (void)page.accept(std::nullopt, pelko::CoreIdentity());
    } catch (const pelko::Error&) {
    }
    // The subscribe reply's session list and a cleared page: a list that passes its check holds
    // only the host's sessions, and a page that passes holds only entries inside its window.
    const pelko::SharedBytes shared{pelko::Bytes(body.begin(), body.end())};
    const pelko::CoreIdentity host;
    try {
        auto bootstrap = pelko::CoreAttentionBootstrap::decodeChecked(shared, host, true);
        if (!bootstrap || bootstrap->sessions.size() > pelko::CoreAttentionBootstrap::kMaxSessions)
            std::abort();
        for (const auto& session : bootstrap->sessions)
            if (session.target.host != host)
                std::abort();
    } catch (const pelko::Error&) {
    }
    try {
        const std::uint64_t since = size % 7;
        auto page = pelko::CoreAttentionClearedPage::fromReply(shared, since);
        for (const auto& entry : page.cleared)
            if (entry.sequence <= since || entry.sequence > page.next)
                std::abort();
    } catch (const pelko::Error&) {
    }
    return 0;
}
