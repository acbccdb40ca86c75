/*
 * Converts the accounts snapshot and its nested records to and from the application's own JSON,
 * with camelCase keys apart from the configuration, which keeps its own. Each record reads its
 * members through an ObjectReader and passes an extended path to the records below it, so a
 * failure deep in a list still names its place. Enumerations travel as numbers, URLs as text and
 * dates through the shared date conversion. Reading throws at the first bad member, so no partly
 * read snapshot is returned.
 */
#include "core/provider_accounts/provider_accounts_snapshot.h"

#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <boost/json/object.hpp>
#include <boost/url/parse.hpp>

namespace pelko {
namespace {

// An enumeration's number, which must name one of its cases 0 ... last.
template <class E> E readCase(const json::ObjectReader& r, std::string_view key, E last) {
    // The range is checked before the cast, so no enumeration value without a case gets through.
    // The cases must run from 0 without gaps, and `last` must be the highest: if it were 2, then 2
    // would pass and 3 would throw.
    const auto number = r.integer<std::uint32_t>(key);
    if (number > static_cast<std::uint32_t>(last))
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf(key), "unknown case");
    return static_cast<E>(number);
}

// The counterpart of readCase. Renumbering a case changes the meaning of JSON already written.
template <class E> std::uint32_t numberOf(E value) {
    return static_cast<std::uint32_t>(value);
}

boost::urls::url readURL(const json::ObjectReader& r, std::string_view key) {
    const std::string text = r.string(key);
    // The grammar is that of a URI reference, so a relative one such as "a/b" is accepted as well
    // as an absolute URL.
    auto parsed = boost::urls::parse_uri_reference(text);
    if (!parsed)
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf(key), "not a URL");
    // The parse result is only a view into `text`, so it is copied into an owning url before that
    // local goes away.
    return boost::urls::url(*parsed);
}

std::optional<boost::urls::url> readOptionalURL(const json::ObjectReader& r, std::string_view key) {
    // Only an absent key gives no value. A URL that is present but does not parse is an error, not
    // a missing one.
    if (!r.has(key))
        return std::nullopt;
    return readURL(r, key);
}

boost::json::value urlText(const boost::urls::url& url) {
    return boost::json::value(std::string_view(url.buffer()));
}

// A function with a single signature, which can be handed to setIfPresent as its converter.
boost::json::value dateValue(const json::Date& date) {
    return json::fromDate(date);
}

} // namespace

boost::json::value CoreProviderQuotaWindow::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["label"] = label;
    json::setIfPresent(o, "usedBasisPoints", usedBasisPoints);
    json::setIfPresent(o, "windowSeconds", windowSeconds);
    // Optional dates and URLs need a converter argument, whereas plain numbers, texts and flags
    // are passed as they are.
    json::setIfPresent(o, "resetsAt", resetsAt, dateValue);
    o["capacity"] = numberOf(capacity);
    o["observedAt"] = json::fromDate(observedAt);
    o["freshUntil"] = json::fromDate(freshUntil);
    return o;
}

CoreProviderQuotaWindow CoreProviderQuotaWindow::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderQuotaWindow out;
    out.id = r.string("id");
    out.label = r.string("label");
    out.usedBasisPoints = r.optionalInteger<std::uint32_t>("usedBasisPoints");
    out.windowSeconds = r.optionalInteger<std::uint64_t>("windowSeconds");
    out.resetsAt = r.optionalDate("resetsAt");
    // Exhausted is the upper bound, so a capacity added after it must be named here or reading
    // will refuse it.
    out.capacity = readCase(r, "capacity", Capacity::exhausted);
    // Both dates are required for a window, while the account status treats its own pair of the
    // same names as optional.
    out.observedAt = r.date("observedAt");
    out.freshUntil = r.date("freshUntil");
    return out;
}

boost::json::value CoreProviderAccountHealth::toJSON() const {
    boost::json::object o;
    o["code"] = code;
    o["operation"] = operation;
    o["recovery"] = recovery;
    o["checkedAt"] = json::fromDate(checkedAt);
    o["correlation"] = correlation;
    json::setIfPresent(o, "reason", reason);
    json::setIfPresent(o, "providerMessage", providerMessage);
    return o;
}

CoreProviderAccountHealth CoreProviderAccountHealth::fromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderAccountHealth out;
    // These three are kept as plain numbers with no check against known cases, so an unfamiliar
    // value survives reading and writing unchanged.
    out.code = r.integer<std::uint32_t>("code");
    out.operation = r.integer<std::uint32_t>("operation");
    out.recovery = r.integer<std::uint32_t>("recovery");
    out.checkedAt = r.date("checkedAt");
    out.correlation = r.string("correlation");
    out.reason = r.optionalString("reason");
    out.providerMessage = r.optionalString("providerMessage");
    return out;
}

boost::json::value CoreProviderAccountStatus::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["authentication"] = numberOf(authentication);
    o["subject"] = subject;
    o["workspace"] = workspace;
    o["email"] = email;
    o["plan"] = plan;
    json::setIfPresent(o, "observedAt", observedAt, dateValue);
    json::setIfPresent(o, "freshUntil", freshUntil, dateValue);
    json::setIfPresent(o, "resetCredits", resetCredits);
    o["windows"] = json::toJSONArray(windows);
    json::setIfPresent(o, "usageManagementURL", usageManagementURL, urlText);
    json::setIfPresent(o, "paidUsageActive", paidUsageActive);
    json::setIfPresent(o, "health", health);
    json::setIfPresent(o, "executablePath", executablePath);
    return o;
}

CoreProviderAccountStatus CoreProviderAccountStatus::fromJSON(const boost::json::value& value,
                                                              std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderAccountStatus out;
    out.id = r.string("id");
    // ReconnectRequired must remain the highest authentication case, or valid higher numbers would
    // be refused as unknown.
    out.authentication = readCase(r, "authentication", Authentication::reconnectRequired);
    out.subject = r.string("subject");
    out.workspace = r.string("workspace");
    out.email = r.string("email");
    out.plan = r.string("plan");
    out.observedAt = r.optionalDate("observedAt");
    out.freshUntil = r.optionalDate("freshUntil");
    out.resetCredits = r.optionalInteger<std::uint32_t>("resetCredits");
    out.windows = r.list("windows", [](const boost::json::value& v, const std::string& at) {
        return CoreProviderQuotaWindow::fromJSON(v, at);
    });
    // No value when absent, but a malformed link fails the whole status, and with it the snapshot
    // that contains it.
    out.usageManagementURL = readOptionalURL(r, "usageManagementURL");
    out.paidUsageActive = r.optionalBoolean("paidUsageActive");
    // Health is a nested record, so it is read only when present, and its errors carry the path of
    // "health" in front.
    if (const auto* health = r.optionalValue("health"))
        out.health = CoreProviderAccountHealth::fromJSON(*health, r.pathOf("health"));
    out.executablePath = r.optionalString("executablePath");
    return out;
}

boost::json::value CoreProviderAccountAdapter::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["provider"] = provider;
    o["revision"] = revision;
    o["identity"] = identity;
    o["usage"] = usage;
    o["continuation"] = continuation;
    return o;
}

CoreProviderAccountAdapter CoreProviderAccountAdapter::fromJSON(const boost::json::value& value,
                                                                std::string_view path) {
    json::ObjectReader r(value, path);
    // The values are matched to fields by position, so their order must follow the declaration.
    // The last three are all booleans, and swapping two of them would compile unnoticed. A braced
    // list is evaluated left to right, so with several bad members the leftmost is reported.
    return {r.string("id"),        r.string("provider"), r.integer<std::uint32_t>("revision"),
            r.boolean("identity"), r.boolean("usage"),   r.boolean("continuation")};
}

boost::json::value CoreAccountLoginPrompt::toJSON() const {
    boost::json::object o;
    o["account"] = account;
    o["url"] = urlText(url);
    json::setIfPresent(o, "userCode", userCode);
    o["expectsCode"] = expectsCode;
    o["expiresAt"] = json::fromDate(expiresAt);
    json::setIfPresent(o, "secretInput", secretInput);
    json::setIfPresent(o, "attemptID", attemptID);
    return o;
}

CoreAccountLoginPrompt CoreAccountLoginPrompt::fromJSON(const boost::json::value& value,
                                                        std::string_view path) {
    json::ObjectReader r(value, path);
    CoreAccountLoginPrompt out;
    out.account = r.string("account");
    // Required here, unlike the status's link: a prompt without a URL that parses is refused.
    out.url = readURL(r, "url");
    out.userCode = r.optionalString("userCode");
    out.expectsCode = r.boolean("expectsCode");
    // An absolute date, not a remaining lifetime, so a prompt that is stored and read later keeps
    // its original expiry.
    out.expiresAt = r.date("expiresAt");
    // Absent stays distinct from false, whereas expectsCode must be given.
    out.secretInput = r.optionalBoolean("secretInput");
    out.attemptID = r.optionalString("attemptID");
    return out;
}

boost::json::value CoreProviderAccountsSnapshot::toJSON() const {
    boost::json::object o;
    // The configuration writes itself in snake_case, so this one object holds both key styles.
    o["configuration"] = configuration.toJSON();
    json::setIfPresent(o, "autoFailoverQueued", autoFailoverQueued);
    o["statuses"] = json::toJSONArray(statuses);
    o["adapters"] = json::toJSONArray(adapters);
    json::setIfPresent(o, "loginAccount", loginAccount);
    o["launchChoices"] = json::toJSONArray(launchChoices);
    json::setIfPresent(o, "loginAttempt", loginAttempt);
    json::setIfPresent(o, "loginPrompt", loginPrompt);
    return o;
}

CoreProviderAccountsSnapshot CoreProviderAccountsSnapshot::fromJSON(const boost::json::value& value,
                                                                    std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderAccountsSnapshot out;
    // The path is passed along so that an error inside the configuration is reported beneath
    // "configuration" rather than at the root.
    out.configuration = CoreProviderAccountConfiguration::fromJSON(r.value("configuration"),
                                                                   r.pathOf("configuration"));
    // Spelled differently from the host reply's "auto_failover_queued": this key belongs to the
    // application's JSON, and the two are read by separate code.
    out.autoFailoverQueued = r.optionalBoolean("autoFailoverQueued");
    out.statuses = r.list("statuses", [](const boost::json::value& v, const std::string& at) {
        return CoreProviderAccountStatus::fromJSON(v, at);
    });
    out.adapters = r.list("adapters", [](const boost::json::value& v, const std::string& at) {
        return CoreProviderAccountAdapter::fromJSON(v, at);
    });
    // The login account, attempt and prompt are read independently. No rule ties them together
    // here, so a prompt can be present without a login account.
    out.loginAccount = r.optionalString("loginAccount");
    out.launchChoices =
        r.list("launchChoices", [](const boost::json::value& v, const std::string& at) {
            return CoreAccountLaunchChoice::fromJSON(v, at);
        });
    out.loginAttempt = r.optionalString("loginAttempt");
    if (const auto* prompt = r.optionalValue("loginPrompt"))
        out.loginPrompt = CoreAccountLoginPrompt::fromJSON(*prompt, r.pathOf("loginPrompt"));
    return out;
}

} // namespace pelko
