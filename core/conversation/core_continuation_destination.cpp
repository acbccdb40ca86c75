/*
 * Converts a continuation destination to and from link text and decides whether a place in a
 * conversation satisfies it. Everything passes through one flat native record: nativeRecord()
 * fills it for url() and accepts(), and fromLink() reads it back. In that record zero or an empty
 * length stands for "not there", which is why such values are refused on the way out. Failures are
 * thrown as CoreContinuationError, and wrongTarget comes only from accepts().
 */
#include "core/conversation/core_continuation_destination.h"

#include "core/base/utf8.h"
#include "core/platform/strings_table.h"

#include <array>
#include <boost/url/parse.hpp>
#include <cstring>

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kInvalid{"g.125eb0533c591c680369",
                                 "This conversation link is invalid or unsupported.",
                                 "CoreContinuation: errorDescription."};
constexpr LocalizedText kWrongTarget{"g.8feff5f3e41435d61132",
                                     "This continuation belongs to another conversation.",
                                     "CoreContinuation: errorDescription."};

// Marked noreturn so that it can end a branch of a function that returns a value, as in the
// default case of accepts().
[[noreturn]] void invalid() {
    throw CoreContinuationError(CoreContinuationErrorCase::invalid);
}

// Taking the array by reference lets only 16-byte fields compile. The copy reads 16 bytes and so
// relies on the identity holding that many.
void copyIdentity(const CoreIdentity& identity, std::uint8_t (&out)[16]) {
    std::memcpy(out, identity.bytes.data(), 16);
}

CoreIdentity identityOf(const std::uint8_t (&bytes)[16]) {
    return CoreIdentity(ByteView(bytes, 16));
}

} // namespace

std::string CoreContinuationError::description() const {
    return platform::localized(errorCase() == Case::invalid ? kInvalid : kWrongTarget);
}

pelko_conversation_link CoreContinuationDestination::nativeRecord() const {
    pelko_conversation_link record;
    // Clearing the whole record first gives every field that is not set below the value that means
    // absent.
    std::memset(&record, 0, sizeof(record));
    if (const auto* attention = std::get_if<Attention>(&value)) {
        record.kind = PELKO_LINK_ATTENTION;
        // The host is optional for an attention link; without one, has_host stays 0 and fromLink()
        // gives back an empty optional.
        if (attention->host) {
            record.has_host = 1;
            copyIdentity(*attention->host, record.host);
        }
        return record;
    }
    const auto& conversation = std::get<Conversation>(value);
    record.kind = PELKO_LINK_CONVERSATION;
    record.has_host = 1;
    copyIdentity(conversation.target.host, record.host);
    copyIdentity(conversation.target.session, record.session);
    copyIdentity(conversation.target.incarnation, record.incarnation);
    if (conversation.attentionID) {
        // An id of 0 would read back as no id at all, so it is refused here instead of being lost
        // without notice.
        if (*conversation.attentionID == 0)
            invalid();
        record.attention = *conversation.attentionID;
    }
    if (conversation.anchor) {
        const auto& item = conversation.anchor->itemID;
        // The size check has to come before the memcpy below, which relies on it to stay inside
        // the item field. An empty item would read back as no anchor.
        if (item.empty() || item.size() > PELKO_LINK_ITEM_MAX || conversation.anchor->sequence == 0)
            invalid();
        std::memcpy(record.item, item.data(), item.size());
        record.item_length = static_cast<std::uint32_t>(item.size());
        record.sequence = conversation.anchor->sequence;
    }
    return record;
}

std::string CoreContinuationDestination::url() const {
    const pelko_conversation_link record = nativeRecord();
    std::array<std::uint8_t, PELKO_LINK_TEXT_MAX> buffer{};
    ptrdiff_t written = 0;
    if (pelko_link_write(&record, buffer.data(), static_cast<ptrdiff_t>(buffer.size()), &written) !=
        PELKO_OK)
        invalid();
    // Only the first written bytes of the buffer are the link; the rest is still zero fill.
    const ByteView bytes(buffer.data(), static_cast<std::size_t>(written));
    if (!isValidUTF8(bytes))
        invalid();
    std::string text = toString(bytes);
    // The text must parse as an absolute URI, meaning one with a scheme and no fragment, before a
    // caller gets to see it.
    if (!boost::urls::parse_absolute_uri(text))
        invalid();
    return text;
}

CoreContinuationDestination CoreContinuationDestination::fromLink(std::string_view link) {
    // Left uninitialised, so it may be read only after pelko_link_read has returned PELKO_OK.
    pelko_conversation_link record;
    if (pelko_link_read(reinterpret_cast<const std::uint8_t*>(link.data()),
                        static_cast<ptrdiff_t>(link.size()), &record) != PELKO_OK)
        invalid();
    if (record.kind == PELKO_LINK_ATTENTION)
        return attention(record.has_host == 1 ? std::optional(identityOf(record.host))
                                              : std::nullopt);
    Conversation conversation{CoreSessionTarget(identityOf(record.host), identityOf(record.session),
                                                identityOf(record.incarnation)),
                              std::nullopt, std::nullopt};
    // The item's length decides whether there is an anchor; with a length of 0 the sequence is not
    // looked at. The text is built from pointer and length and needs no terminator.
    if (record.item_length > 0) {
        conversation.anchor = CoreConversationAnchor{
            std::string(reinterpret_cast<const char*>(record.item), record.item_length),
            record.sequence};
    }
    if (record.attention != 0)
        conversation.attentionID = record.attention;
    return {conversation};
}

// An attention destination names at most a host and never a session, so it has no target to give.
std::optional<CoreSessionTarget> CoreContinuationDestination::target() const {
    if (const auto* conversation = std::get_if<Conversation>(&value))
        return conversation->target;
    return std::nullopt;
}

bool CoreContinuationDestination::accepts(const CoreSessionTarget& target, std::string_view itemID,
                                          std::uint64_t sequence) const {
    // Building the record can already throw invalid, before the target is compared at all.
    const pelko_conversation_link record = nativeRecord();
    const pelko_target flat = target.native();
    switch (pelko_link_accepts(&record, &flat, reinterpret_cast<const std::uint8_t*>(itemID.data()),
                               static_cast<ptrdiff_t>(itemID.size()), sequence)) {
    case PELKO_OK:
        return true;
    // False means that more history is needed, not that the target is wrong; a wrong target
    // throws. Callers must keep the two apart.
    case PELKO_HISTORY_NEEDED:
        return false;
    case PELKO_WRONG_TARGET:
        throw CoreContinuationError(CoreContinuationErrorCase::wrongTarget);
    default:
        invalid();
    }
}

} // namespace pelko

std::size_t std::hash<pelko::CoreConversationAnchor>::operator()(
    const pelko::CoreConversationAnchor& anchor) const noexcept {
    const std::size_t item = std::hash<std::string>{}(anchor.itemID);
    // Shifting the item's hash into the sum makes the result depend on more than a plain XOR of
    // the two hashes, which would cancel out whenever they were equal. The additions are unsigned
    // and may wrap.
    return item ^ (std::hash<std::uint64_t>{}(anchor.sequence) + 0x9e3779b97f4a7c15ull +
                   (item << 6) + (item >> 2));
}
