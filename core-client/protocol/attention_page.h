#pragma once

#include "core-client/attention/attention_records.h"
#include "core-client/devices/owner_confirmation.h"
#include "core-client/protocol/local_core_attention.h"
#include "core-client/protocol/local_core_session.h"
#include "core-client/protocol/local_core_target.h"
#include "core/base/shared_bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pelko {

// The page handed to attention subscribers. The three lists are never absent.
struct CoreAttentionPage {
    std::vector<LocalCoreAttention> attention;
    std::optional<std::uint64_t> probe;
    std::optional<bool> usingNow;
    std::vector<CoreAttentionCleared> cleared;
    std::vector<CoreOwnerConfirmation> ownerConfirmations;
    std::vector<CoreHeldContactMessage> contactMessages;

    friend bool operator==(const CoreAttentionPage&, const CoreAttentionPage&) = default;
};

// A page the host pushes on the attention subscription.
struct LocalCoreAttentionPage {
    static constexpr std::size_t kMaxItems = 256;
    static constexpr std::size_t kMaxContactMessages = 64;

    std::vector<LocalCoreAttention> attention;
    std::optional<LocalCoreTarget> scope;
    std::uint64_t after = 0;
    std::optional<std::uint64_t> probe;
    std::optional<bool> usingNow;
    std::optional<std::vector<CoreAttentionCleared>> cleared;
    std::optional<std::vector<CoreOwnerConfirmation>> ownerConfirmations;
    std::optional<std::vector<CoreHeldContactMessage>> contacts;

    static LocalCoreAttentionPage
    fromJSON(const boost::json::value& value,
             LocalCoreAttention::Clock::time_point now = LocalCoreAttention::Clock::now());

    // Checks the page against the subscription's scope and the client's host; a page is taken
    // whole or refused with LocalCoreError wrongResponse (the identity parser's error for a
    // scope that is not three identities).
    CoreAttentionPage accept(const std::optional<CoreSessionTarget>& subscriptionScope,
                             const CoreIdentity& host) const;
};

// The host's reply to an acknowledgement.
struct LocalCoreAttentionAck {
    bool succeeded = false;
    std::optional<std::uint64_t> after;

    static LocalCoreAttentionAck fromJSON(const boost::json::value& value);
    // Accepted only when the host took it and names its cursor; otherwise wrongResponse.
    void accept() const;
};

// The host's session list as the subscription opens, carried by the subscribe reply under
// "bootstrap". Decoded only.
struct CoreAttentionBootstrap {
    static constexpr std::size_t kMaxSessions = 128;

    std::string host;
    std::vector<LocalCoreSession> sessions;
    bool canControl = false;
    std::uint64_t revision = 0;
    std::optional<std::uint64_t> nextAfter;

    static CoreAttentionBootstrap fromJSON(const boost::json::value& value,
                                           const std::string& path);
    // The "bootstrap" member of a subscribe reply's body; the JSON layer's error otherwise.
    static CoreAttentionBootstrap fromReplyBody(const boost::json::value& body);
    // LocalCoreError wrongResponse unless the list is the expected host's: its identity in
    // lowercase, a revision, at most 128 sessions of that host with no target twice, and a
    // `nextAfter` only when non-zero and the list is not empty.
    void check(const CoreIdentity& expectedHost) const;
    // The checked bootstrap of a subscribe reply when one was asked for, none otherwise; a
    // reply without a body is `wrongResponse`.
    static std::optional<CoreAttentionBootstrap>
    decodeChecked(const SharedBytes& rawBody, const CoreIdentity& expectedHost, bool asked);
};

// One page of the host's cleared attention items after a cursor. Decoded only.
struct CoreAttentionClearedPage {
    std::vector<CoreAttentionCleared> cleared;
    // The highest sequence the page covers; the cursor of the next page.
    std::uint64_t next = 0;
    bool complete = false;
    bool more = false;

    static CoreAttentionClearedPage fromJSON(const boost::json::value& value,
                                             const std::string& path = {});
    // The page of an "attention.cleared" reply asked from `since`: `wrongResponse` without a
    // body or when an entry's sequence is not above `since` or is above the page's `next`; the
    // JSON layer's error for a body that does not decode.
    static CoreAttentionClearedPage fromReply(const SharedBytes& rawBody, std::uint64_t since);

    friend bool operator==(const CoreAttentionClearedPage&,
                           const CoreAttentionClearedPage&) = default;
};

} // namespace pelko
