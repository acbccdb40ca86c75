/*
 * Compares each attention list of a host with the one before it and turns the differences into
 * notices to show, ids to withdraw and notices to raise again. `apply` reads the ids, deliveries
 * and highest id left by the previous call and replaces them before it returns, so lists must be
 * passed in the order they arrive. A notice gets its title when it is built, from the item, its
 * session or a fallback text, while `body` picks the text from the kind each time it is called.
 */
#include "core-client/protocol/attention_notices.h"

#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"

#include <algorithm>

namespace pelko {

namespace {

using Kind = LocalCoreAttention::Kind;
using Delivery = LocalCoreAttention::Delivery;

constexpr const char* kNoticeComment =
    "CoreAttentionNotifier: body. One host attention record rendered for a local notification. "
    "The label keeps the agent, project and host visible so a notice is never mistaken for "
    "another session.";
constexpr platform::LocalizedText kQuestion{
    "g.0aac91c4a17c238be805", "Asked a question. Open Pelko to answer it.", kNoticeComment};
constexpr platform::LocalizedText kApproval{
    "g.d27c65a6666192d122b0", "Needs approval. Open Pelko to review the request.", kNoticeComment};
constexpr platform::LocalizedText kFailed{
    "g.9f56c81b8a0433ec91cb", "Failed. Open Pelko to inspect the session.", kNoticeComment};
constexpr platform::LocalizedText kFinished{"g.e65791f30c9ee11a9d61", "Finished its turn.",
                                            kNoticeComment};
constexpr platform::LocalizedText kNeedsAttention{"g.4d3864af493d7930a1f0", "Needs Attention",
                                                  "CoreAttentionHostPicker: body."};

// The last component of `path` read as a file path: trailing slashes do not count, and a path
// of slashes alone is "/".
std::string lastComponent(std::string_view path) {
    // For "/work/app//" the last character that is no slash is at index 8, the trimmed view is
    // "/work/app", its last slash is at 5 and the result is "app". A path without slashes comes
    // back whole.
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    const std::string_view trimmed = path.substr(0, end + 1);
    const auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string projectName(std::string_view project) {
    std::string name = lastComponent(project);
    return name.empty() ? std::string(project) : name;
}

std::string joined(std::string_view provider, std::string_view project,
                   std::string_view hostLabel) {
    std::string label(provider);
    label += " \u00B7 ";
    label += projectName(project);
    label += " @ ";
    label += hostLabel;
    return label;
}

CoreAttentionNotice noticeOf(const LocalCoreAttention& item,
                             const std::vector<LocalCoreSession>& sessions,
                             std::string_view hostLabel) {
    // The first session with the item's target supplies the label when the item itself can't. A
    // null pointer stands for no match, which `label` accepts.
    const auto session = std::find_if(sessions.begin(), sessions.end(),
                                      [&](const auto& s) { return s.target == item.target; });
    return {item.id,
            item.target,
            item.kind,
            CoreAttentionNotice::label(item, session == sessions.end() ? nullptr : &*session,
                                       hostLabel),
            item.delivery,
            item.summary,
            item.timeSensitive.value_or(false)};
}

std::uint64_t highestOf(const std::set<std::uint64_t>& ids, std::uint64_t highWater) {
    // A set iterates in ascending order, so its last element is the largest id. Taking the maximum
    // keeps the mark from dropping: with a mark of 9 and ids 3 and 5 the result is still 9.
    return ids.empty() ? highWater : std::max(highWater, *ids.rbegin());
}

} // namespace

std::string CoreAttentionNotice::body() const {
    switch (kind) {
    case Kind::question:
        return platform::localized(kQuestion);
    case Kind::approval:
        return platform::localized(kApproval);
    case Kind::failed:
        return platform::localized(kFailed);
    case Kind::finished:
        return platform::localized(kFinished);
    // `notify` is the one kind that leaves the switch, and so the one whose `summary` is shown.
    // The other kinds use their fixed text even when a summary is present.
    case Kind::notify:
        break;
    }
    return summary ? *summary : platform::localized(kNeedsAttention);
}

std::string CoreAttentionNotice::label(const LocalCoreAttention& item,
                                       const LocalCoreSession* session,
                                       std::string_view hostLabel) {
    // The item's own fields count only as a pair. An item with a provider but no project takes
    // both from the session, so a label does not mix the two sources.
    if (item.provider && item.project)
        return joined(*item.provider, *item.project, hostLabel);
    if (session)
        return joined(lastComponent(session->provider), session->project, hostLabel);
    return PelkoCopy::unknownSession_67e143(hostLabel);
}

CoreAttentionDiff::Change CoreAttentionDiff::apply(const std::vector<LocalCoreAttention>& items,
                                                   const std::vector<LocalCoreSession>& sessions,
                                                   std::string_view hostLabel) {
    std::set<std::uint64_t> current;
    for (const auto& item : items)
        current.insert(item.id);
    // The deliveries of the previous list are set aside because the upgrade test below needs them
    // after `routed` is refilled. The `clear` is needed since a moved-from map has no guaranteed
    // content.
    auto oldRouted = std::move(routed);
    routed.clear();
    for (const auto& item : items) {
        // An item without a delivery gets no entry. If it turns loud in the next list, it has no
        // earlier delivery to compare with and is not reported as upgraded.
        if (item.delivery)
            routed.insert_or_assign(item.id, *item.delivery);
    }
    // `routed` is already filled at this point, so the baseline's deliveries count too: an item
    // that was quiet in the first list and is loud in the second is reported as upgraded.
    if (!baselined) {
        highWater = highestOf(current, highWater);
        seen = std::move(current);
        baselined = true;
        return Change::none();
    }

    Change change;
    for (std::uint64_t id : seen) {
        if (!current.contains(id))
            change.cleared.push_back(id);
    }
    std::vector<const LocalCoreAttention*> fresh;
    for (const auto& item : items) {
        // Newness is judged by the mark and not by `seen`. With a mark of 7, an id 5 that left the
        // list and later returns is not announced again, while 8 is. The pointers refer into
        // `items`, which stays unchanged during the call.
        if (item.id > highWater)
            fresh.push_back(&item);
    }
    // Items with equal sequences keep their list order, because the sort is stable.
    std::stable_sort(fresh.begin(), fresh.end(),
                     [](const auto* a, const auto* b) { return a->sequence < b->sequence; });
    for (const auto* item : fresh)
        change.newItems.push_back(noticeOf(*item, sessions, hostLabel));
    for (const auto& item : items) {
        const auto before = oldRouted.find(item.id);
        // The first two tests restrict this to items of the previous list, so an item announced as
        // new above can't also appear here. The stored delivery must differ from loud, so an item
        // that stays loud is reported once and not with each list.
        const bool upgraded = item.id <= highWater && seen.contains(item.id) &&
                              item.delivery == Delivery::loud && before != oldRouted.end() &&
                              before->second != Delivery::loud;
        if (upgraded)
            change.upgraded.push_back(noticeOf(item, sessions, hostLabel));
    }
    // The mark and `seen` change only now, since the loops above compare against their previous
    // values. Raising the mark earlier would leave `fresh` empty.
    highWater = highestOf(current, highWater);
    seen = std::move(current);
    return change;
}

} // namespace pelko
