/*
 * Finds out what a test wants done to the next run of a subcommand. subcommandKey joins the
 * command line's words into the table key, and takeSubcommandHook looks that key up under a lock,
 * removes the entry unless it is marked to stay, and hands the result to the caller, who applies
 * it. Without the variable, without an entry, or after a failed read the result is an empty hook.
 */
#include "host-standin/daemon/standin_subcommand_hooks.h"

#include "core/files/atomic_file.h"
#include "core/files/file_lock.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_hooks.h"

#include <boost/json/object.hpp>
#include <cstdlib>
#include <exception>
#include <filesystem>

namespace pelko::standin {

std::string subcommandKey(const DaemonOptions& options) {
    return *options.subcommand + (options.verb.empty() ? "" : " " + options.verb);
}

SubcommandHook takeSubcommandHook(const DaemonOptions& options) {
    const char* control = std::getenv(StandinHooks::kVariable);
    if (control == nullptr || *control == '\0')
        return {};
    const std::filesystem::path folder(control);
    const std::filesystem::path file = folder / "subcommands.json";
    SubcommandHook hook;
    try {
        // Two runs in parallel must not both take a one-shot entry.
        auto held = files::FileLock::exclusive(folder / "subcommands.lock");
        // The lock is a file of its own because the write below replaces the table file.
        boost::json::value table = json::parse(ByteView(files::readChecked(file)));
        boost::json::object& entries = table.as_object();
        const std::string key = subcommandKey(options);
        const auto found = entries.find(key);
        if (found == entries.end())
            return {};
        const json::ObjectReader r(found->value(), key);
        hook.refuse = r.optionalString("refuse");
        hook.stopAfter = r.optionalInteger<std::size_t>("stop_after");
        hook.hold = r.optionalBoolean("hold").value_or(false);
        hook.padTo = r.optionalInteger<std::size_t>("pad_to");
        hook.delay =
            std::chrono::milliseconds(r.optionalInteger<std::uint32_t>("delay_ms").value_or(0));
        if (!r.optionalBoolean("keep").value_or(false)) {
            entries.erase(found);
            files::writeAtomically(file, json::writeBytes(table), 0600);
        }
    } catch (const std::exception&) {
        // Not the half-filled hook: an entry that could not be read or removed must have no
        // effect.
        return {};
    }
    return hook;
}

} // namespace pelko::standin
