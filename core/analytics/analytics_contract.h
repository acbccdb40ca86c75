/*
 * Turns contract numbers and names into typed members and back, with the tables fixed at compile
 * time. Each numbered enumeration comes with a kMin, a kMax and a names table, and detail::Range
 * ties the three to the type. The templates make(), name() and fromJSON() reach them through
 * Range, so one implementation serves every numbered enumeration. On decoding, the number is read
 * first, then checked by make(), and only then becomes a member. FeedbackCategory stands apart: it
 * has no contract number and is converted by text alone.
 */
#pragma once

// The engine's mirror of the product-analytics contract: its numbered enumerations and limits.
// Raw values are the contract numbers; a number outside an enumeration makes nothing. The native
// core's document is the one source: a test compares every name and number here, and the native
// queue's ranges, with it.
//
// clang-format off
//   auto screen = analytics_contract::make<analytics_contract::Screen>(5); // attentionInbox
//   auto provider = analytics_contract::providerNamed("codex");            // Provider::codex
// clang-format on

#include "core/base/enum_names.h"

#include <array>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pelko::analytics_contract {

// "platforms"
enum class Platform : std::uint32_t {
    // Zero is a real member here, so make<Platform>(0) gives unknown and not an empty result.
    unknown = 0,
    macos = 1,
    linux = 2,
    ios = 3,
    ipados = 4,
    watchos = 5,
    cli = 6,
    web = 7,
};
// The kMin, kMax and k...Names spellings are load-bearing: PELKO_ANALYTICS_RANGE builds them from
// the type's name. A new member needs its enumerator, a higher maximum, a larger table size and a
// row in the table.
inline constexpr std::uint32_t kMaxPlatform = 7;
inline constexpr std::uint32_t kMinPlatform = 0;
// The size in the type is the number of members, here 0 to 7, so eight.
inline constexpr EnumNames<Platform, 8> kPlatformNames{{
    {Platform::unknown, "unknown"},
    {Platform::macos, "macos"},
    {Platform::linux, "linux"},
    {Platform::ios, "ios"},
    {Platform::ipados, "ipados"},
    {Platform::watchos, "watchos"},
    {Platform::cli, "cli"},
    {Platform::web, "web"},
}};

// "environments"
enum class Environment : std::uint32_t {
    // Numbering starts at 1, so a zero, such as a field nobody filled in, is refused and not taken
    // for production.
    production = 1,
    staging = 2,
    test = 3,
};
inline constexpr std::uint32_t kMaxEnvironment = 3;
inline constexpr std::uint32_t kMinEnvironment = 1;
inline constexpr EnumNames<Environment, 3> kEnvironmentNames{{
    {Environment::production, "production"},
    {Environment::staging, "staging"},
    {Environment::test, "test"},
}};

// "connections"
enum class Connection : std::uint32_t {
    unknown = 0,
    local = 1,
    direct = 2,
    relay = 3,
};
// The maximum is the last number, not the count: three here, with four names in the table because
// zero is used.
inline constexpr std::uint32_t kMaxConnection = 3;
inline constexpr std::uint32_t kMinConnection = 0;
inline constexpr EnumNames<Connection, 4> kConnectionNames{{
    {Connection::unknown, "unknown"},
    {Connection::local, "local"},
    {Connection::direct, "direct"},
    {Connection::relay, "relay"},
}};

// "providers"
enum class Provider : std::uint32_t {
    // Also the fallback of providerNamed(), so unknown can mean either the number 0 or a text that
    // matched no provider.
    unknown = 0,
    claude = 1,
    codex = 2,
    opencode = 3,
    acp = 4,
    terminal = 5,
};
inline constexpr std::uint32_t kMaxProvider = 5;
inline constexpr std::uint32_t kMinProvider = 0;
inline constexpr EnumNames<Provider, 6> kProviderNames{{
    {Provider::unknown, "unknown"},
    {Provider::claude, "claude"},
    {Provider::codex, "codex"},
    {Provider::opencode, "opencode"},
    {Provider::acp, "acp"},
    {Provider::terminal, "terminal"},
}};

// "outcomes"
enum class Outcome : std::uint32_t {
    // Zero means observed in this enumeration, not unknown, so a zero outcome converts to an
    // ordinary member.
    observed = 0,
    started = 1,
    succeeded = 2,
    failed = 3,
    cancelled = 4,
    ambiguous = 5,
    unavailable = 6,
};
inline constexpr std::uint32_t kMaxOutcome = 6;
inline constexpr std::uint32_t kMinOutcome = 0;
inline constexpr EnumNames<Outcome, 7> kOutcomeNames{{
    {Outcome::observed, "observed"},
    {Outcome::started, "started"},
    {Outcome::succeeded, "succeeded"},
    {Outcome::failed, "failed"},
    {Outcome::cancelled, "cancelled"},
    {Outcome::ambiguous, "ambiguous"},
    {Outcome::unavailable, "unavailable"},
}};

// "screens"
enum class Screen : std::uint32_t {
    // Screens start at 1, so make<Screen>(0) and make<Screen>(25) both give nothing.
    sessions = 1,
    conversation = 2,
    computers = 3,
    computer = 4,
    attentionInbox = 5,
    history = 6,
    projectFiles = 7,
    repository = 8,
    startOptions = 9,
    quickOpen = 10,
    settings = 11,
    settingsAccount = 12,
    settingsPrivacy = 13,
    settingsNotifications = 14,
    settingsVoice = 15,
    settingsDevices = 16,
    settingsHelp = 17,
    providerAccounts = 18,
    shortcuts = 19,
    plans = 20,
    feedback = 21,
    onboarding = 22,
    watchSessions = 23,
    watchSession = 24,
};
// Has to follow the last enumerator. If a screen 25 were added and this stayed at 24, make() would
// go on refusing it.
inline constexpr std::uint32_t kMaxScreen = 24;
inline constexpr std::uint32_t kMinScreen = 1;
// The texts are written out by hand and not derived from the enumerators: attentionInbox is
// "attention_inbox". Renaming an enumerator leaves the contract name as it is, while editing a
// text changes what name() returns.
inline constexpr EnumNames<Screen, 24> kScreenNames{{
    {Screen::sessions, "sessions"},
    {Screen::conversation, "conversation"},
    {Screen::computers, "computers"},
    {Screen::computer, "computer"},
    {Screen::attentionInbox, "attention_inbox"},
    {Screen::history, "history"},
    {Screen::projectFiles, "project_files"},
    {Screen::repository, "repository"},
    {Screen::startOptions, "start_options"},
    {Screen::quickOpen, "quick_open"},
    {Screen::settings, "settings"},
    {Screen::settingsAccount, "settings_account"},
    {Screen::settingsPrivacy, "settings_privacy"},
    {Screen::settingsNotifications, "settings_notifications"},
    {Screen::settingsVoice, "settings_voice"},
    {Screen::settingsDevices, "settings_devices"},
    {Screen::settingsHelp, "settings_help"},
    {Screen::providerAccounts, "provider_accounts"},
    {Screen::shortcuts, "shortcuts"},
    {Screen::plans, "plans"},
    {Screen::feedback, "feedback"},
    {Screen::onboarding, "onboarding"},
    {Screen::watchSessions, "watch_sessions"},
    {Screen::watchSession, "watch_session"},
}};

// "features"
enum class Feature : std::uint32_t {
    search = 1,
    findInConversation = 2,
    slashCommand = 3,
    mention = 4,
    questionAnswered = 5,
    watchReply = 6,
};
// Members 1 to 6 with no gap, which the two comparisons in make() rely on.
inline constexpr std::uint32_t kMaxFeature = 6;
inline constexpr std::uint32_t kMinFeature = 1;
inline constexpr EnumNames<Feature, 6> kFeatureNames{{
    {Feature::search, "search"},
    {Feature::findInConversation, "find_in_conversation"},
    {Feature::slashCommand, "slash_command"},
    {Feature::mention, "mention"},
    {Feature::questionAnswered, "question_answered"},
    {Feature::watchReply, "watch_reply"},
}};

// "commerce_products"
enum class CommerceProduct : std::uint32_t {
    // App store products take 1 to 5 and web products 6 to 10 in the same order, so a web number
    // is its app store counterpart plus five: appStorePro is 2 and webPro is 7. A number inserted
    // in the middle would shift the later ones.
    appStoreUnknown = 1,
    appStorePro = 2,
    appStoreMax = 3,
    appStoreUltra = 4,
    appStoreTopup = 5,
    webUnknown = 6,
    webPro = 7,
    webMax = 8,
    webUltra = 9,
    webTopup = 10,
};
inline constexpr std::uint32_t kMaxCommerceProduct = 10;
inline constexpr std::uint32_t kMinCommerceProduct = 1;
// The prefix keeps the two stores apart in the names as well, so a tier such as pro has two
// separate entries.
inline constexpr EnumNames<CommerceProduct, 10> kCommerceProductNames{{
    {CommerceProduct::appStoreUnknown, "app_store_unknown"},
    {CommerceProduct::appStorePro, "app_store_pro"},
    {CommerceProduct::appStoreMax, "app_store_max"},
    {CommerceProduct::appStoreUltra, "app_store_ultra"},
    {CommerceProduct::appStoreTopup, "app_store_topup"},
    {CommerceProduct::webUnknown, "web_unknown"},
    {CommerceProduct::webPro, "web_pro"},
    {CommerceProduct::webMax, "web_max"},
    {CommerceProduct::webUltra, "web_ultra"},
    {CommerceProduct::webTopup, "web_topup"},
}};

// "discovery_sources"
enum class DiscoverySource : std::uint32_t {
    appStore = 1,
    friend_ = 2, // "friend" is a C++ keyword
    newsletter = 3,
    xPlatform = 4,
    reddit = 5,
    youtube = 6,
    linkedin = 7,
    other = 8,
};
inline constexpr std::uint32_t kMaxDiscoverySource = 8;
inline constexpr std::uint32_t kMinDiscoverySource = 1;
// Two names differ from their enumerators by more than underscores between words: friend_ is
// "friend" and xPlatform is "x".
inline constexpr EnumNames<DiscoverySource, 8> kDiscoverySourceNames{{
    {DiscoverySource::appStore, "app_store"},
    {DiscoverySource::friend_, "friend"},
    {DiscoverySource::newsletter, "newsletter"},
    {DiscoverySource::xPlatform, "x"},
    {DiscoverySource::reddit, "reddit"},
    {DiscoverySource::youtube, "youtube"},
    {DiscoverySource::linkedin, "linkedin"},
    {DiscoverySource::other, "other"},
}};

// "events"
enum class Event : std::uint32_t {
    // These numbers are contract values, so a new event goes after the last one. Reusing or
    // reordering numbers would give existing raw values another meaning.
    collectionEnabled = 1,
    appOpened = 2,
    hostReady = 3,
    providerReady = 4,
    devicePaired = 5,
    sessionViewed = 6,
    commandAccepted = 7,
    commandRefused = 8,
    firstOutput = 9,
    responseCompleted = 10,
    responseCancelled = 11,
    receiptAmbiguous = 12,
    receiptResolved = 13,
    connectionOpened = 14,
    reconnectSucceeded = 15,
    reconnectFailed = 16,
    voiceStarted = 17,
    voiceEnded = 18,
    dictationUsed = 19,
    approvalUsed = 20,
    previewViewed = 21,
    fileOpened = 22,
    fileSent = 23,
    shipCompleted = 24,
    watchGlanceViewed = 25,
    appForegrounded = 26,
    crash = 27,
    hang = 28,
    uncleanExit = 29,
    downloadClicked = 30,
    setupClicked = 31,
    pairingStarted = 32,
    pairingInvalid = 33,
    pairingRefused = 34,
    pairingUnavailable = 35,
    providerMissing = 36,
    providerSignInRequired = 37,
    providerIncompatible = 38,
    providerSetupRequired = 39,
    microphonePermissionDenied = 40,
    hostUnavailable = 41,
    commandPermissionDenied = 42,
    releaseNotesAcknowledged = 43,
    reviewRequested = 44,
    reviewLinkOpened = 45,
    screenViewed = 46,
    appBackgrounded = 47,
    featureUsed = 48,
    plansViewed = 49,
    planSelected = 50,
    checkoutStarted = 51,
    checkoutOpened = 52,
    checkoutResult = 53,
    checkoutPreparationFailed = 54,
    restoreResult = 55,
    discoverySourceReported = 56,
};
// The number 56 occurs three times, as the last member, as this limit and as the table size, and
// the three have to move together.
inline constexpr std::uint32_t kMaxEvent = 56;
inline constexpr std::uint32_t kMinEvent = 1;
// Rows follow the numeric order of the enumerators, which makes a missing one easy to spot.
inline constexpr EnumNames<Event, 56> kEventNames{{
    {Event::collectionEnabled, "collection_enabled"},
    {Event::appOpened, "app_opened"},
    {Event::hostReady, "host_ready"},
    {Event::providerReady, "provider_ready"},
    {Event::devicePaired, "device_paired"},
    {Event::sessionViewed, "session_viewed"},
    {Event::commandAccepted, "command_accepted"},
    {Event::commandRefused, "command_refused"},
    {Event::firstOutput, "first_output"},
    {Event::responseCompleted, "response_completed"},
    {Event::responseCancelled, "response_cancelled"},
    {Event::receiptAmbiguous, "receipt_ambiguous"},
    {Event::receiptResolved, "receipt_resolved"},
    {Event::connectionOpened, "connection_opened"},
    {Event::reconnectSucceeded, "reconnect_succeeded"},
    {Event::reconnectFailed, "reconnect_failed"},
    {Event::voiceStarted, "voice_started"},
    {Event::voiceEnded, "voice_ended"},
    {Event::dictationUsed, "dictation_used"},
    {Event::approvalUsed, "approval_used"},
    {Event::previewViewed, "preview_viewed"},
    {Event::fileOpened, "file_opened"},
    {Event::fileSent, "file_sent"},
    {Event::shipCompleted, "ship_completed"},
    {Event::watchGlanceViewed, "watch_glance_viewed"},
    {Event::appForegrounded, "app_foregrounded"},
    {Event::crash, "crash"},
    {Event::hang, "hang"},
    {Event::uncleanExit, "unclean_exit"},
    {Event::downloadClicked, "download_clicked"},
    {Event::setupClicked, "setup_clicked"},
    {Event::pairingStarted, "pairing_started"},
    {Event::pairingInvalid, "pairing_invalid"},
    {Event::pairingRefused, "pairing_refused"},
    {Event::pairingUnavailable, "pairing_unavailable"},
    {Event::providerMissing, "provider_missing"},
    {Event::providerSignInRequired, "provider_sign_in_required"},
    {Event::providerIncompatible, "provider_incompatible"},
    {Event::providerSetupRequired, "provider_setup_required"},
    {Event::microphonePermissionDenied, "microphone_permission_denied"},
    {Event::hostUnavailable, "host_unavailable"},
    {Event::commandPermissionDenied, "command_permission_denied"},
    {Event::releaseNotesAcknowledged, "release_notes_acknowledged"},
    {Event::reviewRequested, "review_requested"},
    {Event::reviewLinkOpened, "review_link_opened"},
    {Event::screenViewed, "screen_viewed"},
    {Event::appBackgrounded, "app_backgrounded"},
    {Event::featureUsed, "feature_used"},
    {Event::plansViewed, "plans_viewed"},
    {Event::planSelected, "plan_selected"},
    {Event::checkoutStarted, "checkout_started"},
    {Event::checkoutOpened, "checkout_opened"},
    {Event::checkoutResult, "checkout_result"},
    {Event::checkoutPreparationFailed, "checkout_preparation_failed"},
    {Event::restoreResult, "restore_result"},
    {Event::discoverySourceReported, "discovery_source_reported"},
}};

// "categories" of the feedback operations: made only from one of these texts, compared exactly.
enum class FeedbackCategory { setup, connection, commands, voice, performance, other };
// Its members have no contract numbers and there is no Range for the type, so make() and name() do
// not compile for it. Use feedbackCategory() and text() instead.
inline constexpr EnumNames<FeedbackCategory, 6> kFeedbackCategoryNames{{
    {FeedbackCategory::setup, "setup"},
    {FeedbackCategory::connection, "connection"},
    {FeedbackCategory::commands, "commands"},
    {FeedbackCategory::voice, "voice"},
    {FeedbackCategory::performance, "performance"},
    {FeedbackCategory::other, "other"},
}};
// Takes only the last member, since this enumeration starts at the implicit zero. If a category is
// added after other, this argument has to change with it.
static_assert(namesEveryCase(kFeedbackCategoryNames, FeedbackCategory::other));
// Gives nothing for text that is no category; there is no fallback member, so the caller must
// handle the empty result.
std::optional<FeedbackCategory> feedbackCategory(std::string_view text);
std::string_view text(FeedbackCategory category);

// "limits"
inline constexpr std::uint32_t capacity = 32;
// With recordBytes and capacity this fixes the largest batch: 32 + 16 * 32 = 544 bytes. The source
// file asserts that sum against the native limit.
inline constexpr std::uint32_t headerBytes = 32;
inline constexpr std::uint32_t recordBytes = 16;
inline constexpr std::uint32_t snapshotBytes = 32;
// In milliseconds, so 600000 is ten minutes.
inline constexpr std::uint32_t maxDurationMs = 600000;
inline constexpr std::uint32_t maxValue = 10000;
// One thousand million still fits in 32 unsigned bits, whose largest value is 4294967295.
inline constexpr std::uint32_t maxBuild = 1000000000;
// The limits from here to maxMessageCharacters are not among those asserted against the native
// header, so the compiler does not notice if they drift.
inline constexpr std::uint32_t activityRetentionDays = 45;
inline constexpr std::uint32_t inactiveInstallationRetentionDays = 45;
inline constexpr std::uint32_t aggregateRetentionDays = 90;
inline constexpr std::uint32_t maxReportDays = 35;
inline constexpr std::uint32_t maxMessageCharacters = 2000;

// The support address the contract names as the recipient of feedback drafts.
inline constexpr std::string_view kDefaultSupportEmail = "support@pelko.invalid";
// The address feedback drafts go to: a build setting (PELKO_SUPPORT_EMAIL), the contract's
// address when the setting is left empty.
std::string_view supportEmail();

namespace detail {
// Declared without a body, so using make(), name() or fromJSON() on an enumeration that has no
// specialization is a compile error and not a silent wrong range.
template <class E> struct Range;
// Pastes the type's name into the constants: for Screen it picks kMinScreen, kMaxScreen and
// kScreenNames. The names member is a reference, so the table is not copied. The closing assertion
// checks the table over the range from first to last member.
#define PELKO_ANALYTICS_RANGE(E)                                                                   \
    template <> struct Range<E> {                                                                  \
        static constexpr std::uint32_t min = kMin##E;                                              \
        static constexpr std::uint32_t max = kMax##E;                                              \
        static constexpr const auto& names = k##E##Names;                                          \
    };                                                                                             \
    static_assert(namesEveryCase(k##E##Names, static_cast<E>(kMin##E), static_cast<E>(kMax##E)));
// A new numbered enumeration needs its own line here, after its constants are declared. The macro
// is undefined again below so that it does not leak to includers.
PELKO_ANALYTICS_RANGE(Platform)
PELKO_ANALYTICS_RANGE(Environment)
PELKO_ANALYTICS_RANGE(Connection)
PELKO_ANALYTICS_RANGE(Provider)
PELKO_ANALYTICS_RANGE(Outcome)
PELKO_ANALYTICS_RANGE(Screen)
PELKO_ANALYTICS_RANGE(Feature)
PELKO_ANALYTICS_RANGE(CommerceProduct)
PELKO_ANALYTICS_RANGE(DiscoverySource)
PELKO_ANALYTICS_RANGE(Event)
#undef PELKO_ANALYTICS_RANGE
} // namespace detail

// Every numbered enumeration is contiguous from its first to its last member.
template <class E> constexpr std::optional<E> make(std::uint32_t raw) {
    // Must come before the cast. The underlying type is fixed, so casting any 32-bit number is
    // allowed by the language and would quietly produce a value that is no member. Environment
    // accepts 1 to 3: 0 and 4 give nothing, while 2 gives staging. Two comparisons are enough only
    // because the numbers have no gaps.
    if (raw < detail::Range<E>::min || raw > detail::Range<E>::max)
        return std::nullopt;
    return static_cast<E>(raw);
}

// The inverse of make(): for a member m, make<E>(raw(m)) gives m back. It checks nothing, since
// the type already says what the value is.
template <class E> constexpr std::uint32_t raw(E value) {
    return static_cast<std::uint32_t>(value);
}

// The contract name of a member ("attention_inbox").
template <class E> constexpr std::string_view name(E value) {
    // Finds the table by the enumeration's type, so members of different enumerations with the
    // same number keep their own names: 5 is attention_inbox as a Screen and watchos as a
    // Platform.
    return enumName(value, detail::Range<E>::names);
}

// An agent provider's name, compared exactly: "claude" 1 ... "terminal" 5, anything else unknown.
Provider providerNamed(std::string_view name);

// JSON: the bare raw value. Decoding refuses a number that is no member with the JSON layer's
// error at `path`.
// Encode with toJSON(raw(member)).
boost::json::value toJSON(std::uint32_t raw);
// Stays outside the template so that the JSON reader is needed only in the source file; this
// header gets by with forward declarations of the JSON types.
std::uint32_t rawFromJSON(const boost::json::value& value, std::string_view path);
// Marked noreturn because fromJSON() dereferences its optional straight after the call.
[[noreturn]] void throwNotAMember(std::string_view path);
// The type has to be named by the caller, as in fromJSON<Screen>(value, path), because it cannot
// be deduced from the arguments. For Screen, 5 gives attentionInbox and 25 is refused as an
// invalid value at path.
template <class E> E fromJSON(const boost::json::value& value, std::string_view path = {}) {
    // Two different failures meet here: the integer read can refuse the value itself, and make()
    // can refuse a number outside the range.
    auto made = make<E>(rawFromJSON(value, path));
    if (!made)
        throwNotAMember(path);
    return *made;
}

} // namespace pelko::analytics_contract
