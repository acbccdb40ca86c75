/*
 * Decodes what a host sends about attention items (pushed pages, acknowledgements, the opening
 * session list and pages of cleared items) and refuses whatever does not fit the request. Decoding
 * and checking are mostly separate steps: the `fromJSON` functions read the fields, then `accept`,
 * `check` or `fromReply` compares them with the expected host, scope, cursor and limits. A failed
 * check throws, so a caller gets a complete result or none.
 */
#include "core-client/protocol/attention_page.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

#include <set>
#include <unordered_set>

namespace pelko {

LocalCoreAttentionPage LocalCoreAttentionPage::fromJSON(const boost::json::value& value,
                                                        LocalCoreAttention::Clock::time_point now) {
    json::ObjectReader r(value);
    LocalCoreAttentionPage out;
    // One `now` is captured for the whole list, so the veto deadlines of all items in a page are
    // counted from the same instant.
    out.attention = r.list("attention", [now](const boost::json::value& v, const std::string& p) {
        return LocalCoreAttention::fromJSON(v, p, now);
    });
    if (r.has("scope"))
        out.scope = LocalCoreTarget::fromJSON(r.value("scope"), r.pathOf("scope"));
    out.after = r.integer<std::uint64_t>("after");
    out.probe = r.optionalInteger<std::uint64_t>("probe");
    if (r.has("cleared"))
        out.cleared = r.list("cleared", CoreAttentionCleared::fromJSON);
    // The field stays unset when the key is missing, and `accept` relies on that: a session-scoped
    // page is refused for having a contacts list at all, even an empty one.
    if (r.has("contacts"))
        out.contacts = r.list("contacts", CoreHeldContactMessage::fromJSON);
    out.usingNow = r.optionalBoolean("using_now");
    if (r.has("owner_confirmations")) {
        out.ownerConfirmations =
            r.list("owner_confirmations", [](const boost::json::value& v, const std::string& p) {
                auto confirmation = CoreOwnerConfirmation::fromJSON(v, p);
                // The form of a confirmation needs no outside knowledge, so it is tested while
                // decoding and one bad entry fails the page. The test that needs the host's
                // identity waits for `accept`.
                if (!confirmation.hasValidForm())
                    throw LocalCoreError::wrongResponse();
                return confirmation;
            });
    }
    return out;
}

CoreAttentionPage LocalCoreAttentionPage::accept(const std::optional<CoreSessionTarget>& wanted,
                                                 const CoreIdentity& host) const {
    std::optional<CoreSessionTarget> pageScope;
    if (scope)
        pageScope = scope->sessionTarget();
    // Comparing the optionals covers both directions: a scoped page on an unscoped subscription is
    // refused, and so is an unscoped page on a scoped one.
    if (pageScope != wanted)
        throw LocalCoreError::wrongResponse();
    if (attention.size() > kMaxItems)
        throw LocalCoreError::wrongResponse();
    for (const auto& item : attention) {
        // `after` is the cursor the page starts behind, so ids must lie strictly above it. With
        // `after` at 40, an item 41 passes and an item 40 refuses the page.
        if (item.target.host != host || item.id <= after)
            throw LocalCoreError::wrongResponse();
    }
    std::unordered_set<std::uint64_t> ids;
    for (const auto& item : attention) {
        // `insert` reports false for an id already in the set, so a repeated id refuses the page
        // even when the two items are otherwise equal.
        if (!ids.insert(item.id).second)
            throw LocalCoreError::wrongResponse();
    }
    if (wanted) {
        // The scope compared above is only the page's own statement. Each item's target is
        // compared too, so that an item of another session can't arrive under the right scope.
        for (const auto& item : attention) {
            if (item.target != *wanted)
                throw LocalCoreError::wrongResponse();
        }
    }
    if (!CoreOwnerConfirmation::validList(ownerConfirmations, host)) {
        throw LocalCoreError::wrongResponse();
    }
    std::vector<CoreHeldContactMessage> messages;
    if (wanted) {
        // A session-scoped subscription never carries the host's contact messages.
        if (contacts)
            throw LocalCoreError::wrongResponse();
    } else if (contacts) {
        if (contacts->size() > kMaxContactMessages)
            throw LocalCoreError::wrongResponse();
        messages = *contacts;
    }
    // Lists the host left out become empty here, which is what lets subscribers read them without
    // a presence test. `scope` and `after` have served their purpose in the checks and are not
    // passed on.
    return CoreAttentionPage{attention,
                             probe,
                             usingNow,
                             cleared.value_or(std::vector<CoreAttentionCleared>{}),
                             ownerConfirmations.value_or(std::vector<CoreOwnerConfirmation>{}),
                             std::move(messages)};
}

LocalCoreAttentionAck LocalCoreAttentionAck::fromJSON(const boost::json::value& value) {
    json::ObjectReader r(value);
    return {r.boolean("ok"), r.optionalInteger<std::uint64_t>("after")};
}

void LocalCoreAttentionAck::accept() const {
    // `after` is tested for presence and not for its value, so an acknowledgement that names
    // cursor 0 is accepted.
    if (!succeeded || !after)
        throw LocalCoreError::wrongResponse();
}

CoreAttentionBootstrap CoreAttentionBootstrap::fromJSON(const boost::json::value& value,
                                                        const std::string& path) {
    json::ObjectReader r(value, path);
    CoreAttentionBootstrap out;
    out.host = r.string("host");
    out.sessions = r.list("sessions", LocalCoreSession::fromJSON);
    out.canControl = r.boolean("can_control");
    out.revision = r.integer<std::uint64_t>("overview_revision");
    out.nextAfter = r.optionalInteger<std::uint64_t>("next_after");
    return out;
}

CoreAttentionBootstrap CoreAttentionBootstrap::fromReplyBody(const boost::json::value& body) {
    json::ObjectReader r(body);
    return fromJSON(r.value("bootstrap"), r.pathOf("bootstrap"));
}

void CoreAttentionBootstrap::check(const CoreIdentity& expectedHost) const {
    // `host` is still plain text after decoding, so it is compared with the text form of the
    // expected identity, character by character.
    if (host != expectedHost.text() || revision == 0 || sessions.size() > kMaxSessions)
        throw LocalCoreError::wrongResponse();
    std::set<CoreSessionTarget> seen;
    for (const auto& session : sessions) {
        // The host is compared first and the insertion then detects a target listed twice. One
        // foreign or repeated session refuses the whole list.
        if (session.target.host != expectedHost || !seen.insert(session.target).second)
            throw LocalCoreError::wrongResponse();
    }
    if (nextAfter && (*nextAfter == 0 || sessions.empty()))
        throw LocalCoreError::wrongResponse();
}

std::optional<CoreAttentionBootstrap>
CoreAttentionBootstrap::decodeChecked(const SharedBytes& rawBody, const CoreIdentity& expectedHost,
                                      bool asked) {
    // This comes before the body is looked at: when no bootstrap was asked for, a missing body is
    // no error and a bootstrap sent anyway is ignored.
    if (!asked)
        return std::nullopt;
    if (!rawBody)
        throw LocalCoreError::wrongResponse();
    auto bootstrap = fromReplyBody(json::parse(*rawBody));
    bootstrap.check(expectedHost);
    return bootstrap;
}

CoreAttentionClearedPage CoreAttentionClearedPage::fromJSON(const boost::json::value& value,
                                                            const std::string& path) {
    json::ObjectReader r(value, path);
    CoreAttentionClearedPage page;
    page.cleared = r.list("cleared", CoreAttentionCleared::fromJSON);
    page.next = r.integer<std::uint64_t>("next");
    page.complete = r.boolean("complete");
    page.more = r.boolean("more");
    return page;
}

CoreAttentionClearedPage CoreAttentionClearedPage::fromReply(const SharedBytes& rawBody,
                                                             std::uint64_t since) {
    if (!rawBody)
        throw LocalCoreError::wrongResponse();
    auto page = fromJSON(json::parse(*rawBody));
    for (const auto& entry : page.cleared) {
        // The range is open below and closed above. With `since` at 10 and `next` at 15, sequences
        // 11 to 15 pass, while 10 or 16 refuses the page.
        if (entry.sequence <= since || entry.sequence > page.next)
            throw LocalCoreError::wrongResponse();
    }
    return page;
}

} // namespace pelko
