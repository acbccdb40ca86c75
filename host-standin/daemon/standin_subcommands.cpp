/*
 * Runs one stopped-host subcommand and turns whatever happens into a status, an output text and a
 * diagnostic. runSubcommand takes the test hook, outcomeOf applies a forced refusal or calls run,
 * and run picks the handler by the command's words. Handlers return their answer as text and
 * report trouble by throwing, which outcomeOf alone translates into codes. Padding and delay are
 * applied last, so they affect refusals as well as answers.
 */
#include "host-standin/daemon/standin_subcommands.h"

#include "core/platform/user_directories.h"
#include "host-standin/daemon/standin_fresh_host.h"
#include "host-standin/daemon/standin_state_erasure.h"
#include "host-standin/daemon/standin_subcommand_hooks.h"
#include "host-standin/daemon/standin_subcommand_support.h"
#include "host-standin/daemon/standin_trust_generation.h"

#include <boost/json/object.hpp>
#include <exception>
#include <filesystem>
#include <optional>
#include <thread>

namespace pelko::standin {
namespace {

constexpr int kRefused = 1;

// The stand-in runs no agent sessions, so none outlive a stopped server: ending them finds none.
std::string endSessions(const std::filesystem::path& directory) {
    // Must come before the folder check, which would refuse a missing folder; here a missing
    // folder simply has no sessions.
    if (!present(directory))
        return answer(boost::json::object{{"ended", 0}});
    checkStateDirectory(directory);
    // Nothing is read under the lock; taking it is what refuses the command while a server runs.
    auto held = holdStateDirectory(directory);
    return answer(boost::json::object{{"ended", 0}});
}

std::string inspect(const std::filesystem::path& directory) {
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    const StandinState state = readState(directory);
    return answer(boost::json::object{{"version", 1},
                                      {"state_directory", canonicalText(directory)},
                                      {"host", hostText(state)},
                                      {"public_key", publicKeyText(state)},
                                      {"clean", !present(directory / kRunningMarker)},
                                      {"counts", countsJSON(state)}});
}

// A host whose server did not end cleanly is declared clean again, but only for the identity
// the caller inspected. A socket the killed server left behind goes with the marker.
std::string recover(const std::filesystem::path& directory, const DaemonOptions& options) {
    checkStateDirectory(directory);
    auto held = holdStateDirectory(directory);
    const StandinState state = readState(directory);
    const std::string host = hostText(state);
    // Both values must match before anything is removed, so a wrong confirmation leaves the marker
    // in place.
    if (options.subcommandFlags.at("--confirm-host") != host ||
        options.subcommandFlags.at("--public-key") != publicKeyText(state))
        throw SubcommandRefusal{"StateIdentityChanged"};
    // remove does not fail on a missing file, so recovering a host that is already clean gives the
    // same answer.
    std::filesystem::remove(directory / kRunningMarker);
    std::filesystem::remove(directory / platform::kHostSocketName);
    return answer(boost::json::object{{"recovered", true}, {"host", host}});
}

// The command line was checked against the subcommand's grammar when it was parsed.
std::string run(const DaemonOptions& options, const SubcommandHook& hook) {
    // The full key selects the first six commands. The last two families are matched by their
    // first word, and their own functions choose by verb.
    const std::string key = subcommandKey(options);
    const std::filesystem::path directory = options.stateDirectory;
    const auto& flags = options.subcommandFlags;
    if (key == "end-sessions")
        return endSessions(directory);
    if (key == "state-data inspect")
        return inspect(directory);
    if (key == "state-data recover")
        return recover(directory, options);
    if (key == "state-data review")
        return reviewStateData(directory, hexArgument(flags, "--operation-id", 16));
    if (key == "state-data status")
        return stateDataStatus(directory, hexArgument(flags, "--operation-id", 16));
    if (key == "state-data erase")
        return eraseStateData(directory, hexArgument(flags, "--operation-id", 16),
                              flags.at("--confirm-host"), flags.at("--confirm-review"),
                              hook.stopAfter);
    if (*options.subcommand == "fresh-host")
        return runFreshHost(options, hook.hold);
    if (*options.subcommand == "trust-generation")
        return runTrustGeneration(options, hook.hold, hook.stopAfter);
    throw UsageError("unknown subcommand " + key);
}

SubcommandOutcome outcomeOf(const DaemonOptions& options, const SubcommandHook& hook) {
    try {
        // A forced refusal comes before run, so neither the state folder nor its lock is touched.
        if (hook.refuse)
            return {kRefused, *hook.refuse + "\n", {}};
        return {0, run(options, hook), {}};
    } catch (const UsageError& e) {
        return {UsageError::kStatus, std::string(kInvalidArguments) + "\n", e.what()};
    } catch (const SubcommandRefusal& refusal) {
        // SubcommandRefusal has no base class, so the std::exception handler below would not catch
        // it.
        return {kRefused, refusal.code + "\n", {}};
    } catch (const std::exception& e) {
        return {kRefused, "UnrecognizedHostState\n", e.what()};
    }
}

} // namespace

SubcommandOutcome runSubcommand(const DaemonOptions& options) {
    const SubcommandHook hook = takeSubcommandHook(options);
    SubcommandOutcome outcome = outcomeOf(options, hook);
    // Spaces go in before the final line break. The 12 bytes of {"ended":0} and its line break,
    // padded to 20, get 8 spaces at index 11. An output already that long is left as it is.
    if (hook.padTo && outcome.output.size() < *hook.padTo)
        outcome.output.insert(outcome.output.size() - 1, *hook.padTo - outcome.output.size(), ' ');
    // The work is finished by now, so the delay holds back the answer and not the changes.
    std::this_thread::sleep_for(hook.delay);
    return outcome;
}

} // namespace pelko::standin
