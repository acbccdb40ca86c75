/*
 * Turns files in a control folder into changes to the host and into the fate of a request.
 * before() reads them from disk on each call: state hooks are applied first, in a fixed order and
 * whatever the request's method, then the hooks that name a method are tried until one matches.
 * The object holds nothing but the folder's path, so what lasts between requests lives in the
 * files and the host. Faulty hooks are logged, and only the refusal from refuse.json is meant to
 * reach the caller.
 */
#include "host-standin/daemon/standin_hooks.h"

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "host-standin/daemon/standin_host.h"
#include "host-standin/daemon/standin_request_log.h"

#include <fstream>

namespace pelko::standin {
namespace {

constexpr std::size_t kLongestHookFile = 64 * 1024;

// The hook file's object, or nothing when it is absent; a file that does not read is logged.
std::optional<boost::json::value> readHook(const std::filesystem::path& folder,
                                           std::string_view name) {
    const std::filesystem::path path = folder / name;
    // With an error code exists() does not throw on a file system error; it returns false, and the
    // hook counts as absent.
    std::error_code missing;
    if (!std::filesystem::exists(path, missing))
        return std::nullopt;
    try {
        const Bytes bytes = files::readChecked(path, kLongestHookFile);
        boost::json::value value = json::parse(ByteView(bytes));
        // Called for its check alone, so that callers can rely on an object.
        json::asObject(value, name);
        return value;
    } catch (const std::exception& e) {
        // The file stays in place, so a broken hook is logged again at the next read until it is
        // mended or removed.
        std::ofstream(folder / "hooks.log", std::ios::app) << name << ": " << e.what() << "\n";
        return std::nullopt;
    }
}

// A failed removal is ignored, and the hook then applies again at the next request.
void consume(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
}

bool names(const boost::json::value& hook, const StandinRequest& request) {
    return json::ObjectReader(hook).string("method") == request.op;
}

template <class Apply>
void applyStateHook(const std::filesystem::path& folder, std::string_view name, bool once,
                    Apply apply) {
    std::optional<boost::json::value> hook = readHook(folder, name);
    if (!hook)
        return;
    // Removed before it is applied, so a one-shot hook the host refuses is not tried again with
    // the next request.
    if (once)
        consume(folder, name);
    try {
        apply(json::ObjectReader(*hook));
    } catch (const Refusal& e) {
        // Logged and not passed on: the request goes on as though the hook were absent.
        std::ofstream(folder / "hooks.log", std::ios::app) << name << ": " << e.code() << "\n";
    } catch (const std::exception& e) {
        std::ofstream(folder / "hooks.log", std::ios::app) << name << ": " << e.what() << "\n";
    }
}

} // namespace

std::optional<StandinHooks> StandinHooks::fromEnvironment() {
    const char* folder = std::getenv(kVariable);
    // A variable set to empty text counts as unset.
    if (!folder || !*folder)
        return std::nullopt;
    return StandinHooks(folder);
}

StandinHooks::ServerLimits StandinHooks::serverLimits() const {
    ServerLimits limits;
    try {
        if (auto hook = readHook(folder_, "limits.json")) {
            const json::ObjectReader r(*hook);
            if (auto deadline = r.optionalInteger<std::uint32_t>("frame_deadline_ms"))
                limits.frameDeadline = std::chrono::milliseconds(*deadline);
            limits.peers = r.optionalInteger<std::uint32_t>("peers");
        }
    } catch (const std::exception& e) {
        std::ofstream(folder_ / "hooks.log", std::ios::app) << "limits.json: " << e.what() << "\n";
        // One bad member discards both limits: with a frame_deadline_ms of 500 and text for
        // "peers", the 500 already read is dropped too.
        return {};
    }
    return limits;
}

HookAction StandinHooks::before(StandinHost& host, const StandinRequest& request) const {
    // Comes first, so a request that a hook then refuses or drops has been handed to the log as
    // well.
    recordRequest(folder_, request);
    applyStateHook(folder_, "enroll.json", true, [&](const json::ObjectReader& r) {
        const auto ceiling = devicePermission(r.string("ceiling"));
        if (!ceiling)
            throw Refusal("InvalidRequest");
        // Without an invitation the newest open one is answered, and without a device key a new
        // one is made: a person trying the application answers a code with a name alone.
        auto invitation = r.optionalString("invitation");
        if (!invitation)
            invitation = host.newestOpenInvitation();
        if (!invitation)
            throw Refusal("InvitationUnavailable");
        // 32 random bytes give a key of 64 hexadecimal digits. value_or evaluates its argument
        // first, so they are drawn even when the hook names a device.
        const std::string device =
            r.optionalString("device").value_or(coreHexString(coreRandomBytes(32)));
        host.enrollDevice(*invitation, device, r.string("name"), *ceiling);
    });
    applyStateHook(folder_, "relay.json", true, [&](const json::ObjectReader& r) {
        host.setRelayHealth(r.string("generation") == "upgraded", r.boolean("ready"),
                            r.optionalString("failure"));
    });
    applyStateHook(folder_, "login.json", true, [&](const json::ObjectReader& r) {
        host.finishLogin(r.string("account"), r.boolean("succeeded"));
    });
    // This file and sessions.json are not removed, so they are applied again before each request.
    // Deleting one resets nothing; the host keeps the last value.
    applyStateHook(folder_, "confirmations.json", false, [&](const json::ObjectReader& r) {
        host.holdOwnerConfirmations(r.boolean("hold"));
    });
    // Runs before the request is dispatched, so a confirmation this request creates is not among
    // those confirmed.
    applyStateHook(folder_, "confirm.json", true,
                   [&](const json::ObjectReader&) { host.confirmPendingConfirmations(); });
    applyStateHook(folder_, "sessions.json", false, [&](const json::ObjectReader& r) {
        host.setRunningSessions(r.integer<std::size_t>("running"));
    });
    // The first match decides. With refuse.json and delay.json both naming a method, its first
    // request is refused and, that file being gone, the next one is delayed.
    try {
        if (auto hook = readHook(folder_, "refuse.json"); hook && names(*hook, request)) {
            consume(folder_, "refuse.json");
            throw Refusal(json::ObjectReader(*hook).string("code"));
        }
        if (auto hook = readHook(folder_, "crash.json"); hook && names(*hook, request)) {
            // Removed before the process ends, or a restarted host would crash on the same method
            // again.
            consume(folder_, "crash.json");
            return {HookAction::Kind::crash};
        }
        if (auto hook = readHook(folder_, "drop.json"); hook && names(*hook, request)) {
            consume(folder_, "drop.json");
            return {HookAction::Kind::drop};
        }
        // Not consumed, like delay.json below: it applies to each request of the method while the
        // file is there.
        if (auto hook = readHook(folder_, "silent.json"); hook && names(*hook, request))
            return {HookAction::Kind::silent};
        if (auto hook = readHook(folder_, "delay.json"); hook && names(*hook, request))
            return {HookAction::Kind::answer,
                    std::chrono::milliseconds(
                        json::ObjectReader(*hook).integer<std::uint32_t>("milliseconds"))};
    } catch (const Refusal&) {
        // Caught ahead of the general handler so that the refusal becomes the request's reply, not
        // a log line.
        throw;
    } catch (const std::exception& e) {
        std::ofstream(folder_ / "hooks.log", std::ios::app)
            << request.op << ": " << e.what() << "\n";
    }
    // The default action: answer, with no delay.
    return {};
}

} // namespace pelko::standin
