/*
 * Plays the part of systemctl for the user's units, with real processes behind them.
 * runFakeSystemctl() parses the arguments and reads the settings, then answerUnderSettings() calls
 * Systemctl::run() while a StateFolderLock is held. Each verb loads a UnitRecord from the store,
 * brings it up to date through refreshed() where liveness matters, and saves what it changed, so
 * state passes from one invocation to the next through the state folder. Starting a unit that
 * reports readiness is the exception to holding the lock throughout: it is released during the
 * wait, and the record is read again afterwards.
 */
#include "host-standin/fake_systemctl/fake_systemctl.h"

#include "host-standin/fake_systemctl/fake_settings.h"
#include "host-standin/fake_systemctl/notify_socket.h"
#include "host-standin/fake_systemctl/state_folder_lock.h"
#include "host-standin/fake_systemctl/supervised_process.h"
#include "host-standin/fake_systemctl/unit_record.h"

#include <array>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace pelko::standin {

namespace {

// The environment of the user's service manager, which daemons get instead of the caller's.
constexpr std::string_view kDaemonPath = "PATH=/usr/local/bin:/usr/bin:/bin";
// The limit is inclusive: a unit file of exactly 1048576 bytes is still read.
constexpr std::size_t kUnitFileLimit = 1024 * 1024;
// The properties that parseInvocation() accepts. A name added here also needs a branch in show(),
// which would otherwise print it with an empty value.
constexpr std::array kProperties = {std::string_view("LoadState"), std::string_view("FragmentPath"),
                                    std::string_view("ActiveState"), std::string_view("MainPID")};

struct Invocation {
    bool user = false;
    bool now = false;
    std::vector<std::string> properties;
    std::string verb;
    std::vector<std::string> operands;
};

[[noreturn]] void usage(const std::string& message) {
    throw FakeCommandFailure(1, message);
}

// Options may stand before or after the verb, since the first argument without a dash becomes the
// verb and later ones its operands. Which options go together is checked after the loop for that
// reason. Whether the verb exists and has the right number of operands is left to
// Systemctl::run().
Invocation parseInvocation(const std::vector<std::string>& arguments) {
    Invocation invocation;
    for (const auto& argument : arguments) {
        if (argument == "--user") {
            invocation.user = true;
        } else if (argument == "--now") {
            invocation.now = true;
        } else if (argument.starts_with("--property=")) {
            // Skips the 11 characters of the option's name and equals sign. For
            // "LoadState,MainPID" the comma is at 9, so 10 characters are dropped and the second
            // round takes the rest. An empty list or a trailing comma yields an empty name, which
            // is refused as unknown.
            std::string_view list = std::string_view(argument).substr(11);
            while (true) {
                const auto comma = list.find(',');
                const std::string property(list.substr(0, comma));
                bool known = false;
                for (auto name : kProperties)
                    known = known || name == property;
                if (!known)
                    usage("pelko-fake-systemctl: unknown property \"" + property + "\"");
                // Order and repeats are kept, and repeated options add to the list; show() prints
                // one line per entry.
                invocation.properties.push_back(property);
                if (comma == std::string_view::npos)
                    break;
                list.remove_prefix(comma + 1);
            }
        } else if (argument.starts_with("-")) {
            usage("pelko-fake-systemctl: unknown option \"" + argument + "\"");
        } else if (invocation.verb.empty()) {
            invocation.verb = argument;
        } else {
            invocation.operands.push_back(argument);
        }
    }
    if (!invocation.user)
        usage("pelko-fake-systemctl: only the user's service manager is faked; pass --user");
    if (invocation.verb.empty())
        usage("pelko-fake-systemctl: a command is required");
    if (invocation.now && invocation.verb != "enable")
        usage("pelko-fake-systemctl: --now belongs to enable");
    if (!invocation.properties.empty() && invocation.verb != "show")
        usage("pelko-fake-systemctl: --property belongs to show");
    return invocation;
}

void expectOperands(const Invocation& invocation, std::size_t count) {
    if (invocation.operands.size() != count)
        usage("pelko-fake-systemctl: " + invocation.verb + " takes " +
              (count == 0 ? std::string("no unit") : std::string("one unit")));
}

class Systemctl {
  public:
    Systemctl(const FakeSystemctlContext& context, FakeSettings settings)
        : context_(context), store_(context.stateFolder), settings_(std::move(settings)) {}

    // The lock must already be held and must outlive the call, because awaitReadiness() releases
    // and retakes it through lock_. Errors leave as FakeCommandFailure and are turned into a
    // result by answerUnderSettings().
    FakeCommandResult run(const Invocation& invocation, StateFolderLock& lock) {
        lock_ = &lock;
        const std::string& verb = invocation.verb;
        if (verb == "show")
            return show(invocation);
        if (verb == "daemon-reload") {
            expectOperands(invocation, 0);
            return daemonReload();
        }
        if (verb == "enable") {
            expectOperands(invocation, 1);
            return enable(invocation.operands.front(), invocation.now);
        }
        if (verb == "stop") {
            expectOperands(invocation, 1);
            return stop(checkedUnitName(invocation.operands.front()));
        }
        if (verb == "is-enabled") {
            expectOperands(invocation, 1);
            return isEnabled(checkedUnitName(invocation.operands.front()));
        }
        if (verb == "disable") {
            expectOperands(invocation, 1);
            return disable(checkedUnitName(invocation.operands.front()));
        }
        usage("pelko-fake-systemctl: unknown command \"" + verb + "\"");
    }

  private:
    // A unit whose main process died on its own has failed.
    UnitRecord refreshed(UnitRecord record) {
        // Nothing watches a unit between invocations, so a death is noticed when a command next
        // looks. The main process stays in the record, which is why users of it test isRunning()
        // again.
        if (record.main && (record.activeState == "active" || record.activeState == "activating") &&
            !isRunning(*record.main)) {
            record.activeState = "failed";
            store_.save(record);
        }
        return record;
    }

    FakeCommandResult show(const Invocation& invocation) {
        expectOperands(invocation, 1);
        if (invocation.properties.empty())
            usage("pelko-fake-systemctl: show needs --property=");
        const std::string name = checkedUnitName(invocation.operands.front());
        const auto found = store_.find(name);
        std::optional<UnitRecord> record;
        if (found)
            record = refreshed(*found);
        // A record can exist without a loaded unit file. A disabled unit that still runs after
        // daemon-reload shows LoadState=not-found and an empty FragmentPath, yet keeps its
        // ActiveState and MainPID. With no record at all the answer is not-found, empty, inactive
        // and 0, still with status 0.
        const bool loaded = record && record->loaded;
        FakeCommandResult result;
        for (const auto& property : invocation.properties) {
            std::string value;
            if (property == "LoadState")
                value = loaded ? "loaded"
                               : (record && record->badSetting ? "bad-setting" : "not-found");
            else if (property == "FragmentPath")
                value =
                    loaded || (record && record->badSetting) ? record->fragmentPath.string() : "";
            else if (property == "ActiveState")
                value = record ? record->activeState : "inactive";
            else if (property == "MainPID")
                value = record && record->main && isRunning(*record->main)
                            ? std::to_string(record->main->pid)
                            : "0";
            result.out += property + "=" + value + "\n";
        }
        return result;
    }

    static UnitFile readUnit(const std::filesystem::path& path) {
        struct stat info {};
        // Uses stat, so a symbolic link to a regular file is accepted while a directory is
        // reported as not existing. The size is checked before the content is brought into memory.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            throw FakeCommandFailure(1, "Unit file " + path.string() + " does not exist.");
        if (static_cast<std::size_t>(info.st_size) > kUnitFileLimit)
            throw FakeCommandFailure(1, "Unit file " + path.string() + " is too large.");
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        if (!file)
            throw FakeCommandFailure(1, "Cannot read unit file " + path.string() + ".");
        return parseUnitFile(text.str());
    }

    FakeCommandResult daemonReload() {
        for (auto record : store_.all()) {
            record = refreshed(std::move(record));
            const bool running = record.main && isRunning(*record.main);
            // A disabled unit is forgotten once it has no running process, and a failed state goes
            // with it. While it runs, the record is kept without its unit file so that stop() can
            // still find the process.
            if (!record.enabled) {
                if (!running) {
                    store_.remove(record.name);
                    continue;
                }
                record.loaded.reset();
                record.badSetting = false;
            } else {
                try {
                    record.loaded = readUnit(record.fragmentPath);
                    record.badSetting = false;
                } catch (const FakeCommandFailure&) {
                    // Tells the two reasons for a failed read apart: a file that is there but
                    // cannot be used shows as bad-setting, a missing one as not-found.
                    record.badSetting = std::filesystem::exists(record.fragmentPath);
                    record.loaded.reset();
                }
            }
            store_.save(record);
        }
        return {};
    }

    FakeCommandResult enable(const std::string& operand, bool now) {
        const std::filesystem::path path(operand);
        if (!path.is_absolute())
            usage("pelko-fake-systemctl: enable takes the unit file's absolute path");
        const std::string name = checkedUnitName(path.filename().string());
        // The name must come back from checkedUnitName() unchanged, so that the record's name and
        // the file's name are the same.
        if (name != path.filename().string())
            usage("pelko-fake-systemctl: a unit file's name ends with .service");
        UnitFile unit;
        try {
            unit = readUnit(path);
        } catch (const FakeCommandFailure& failure) {
            throw FakeCommandFailure(1, std::string("Failed to enable unit: ") + failure.what());
        }
        // An existing record is reused so that a running main process and its state survive
        // enabling again; its unit file is replaced by what was just read.
        UnitRecord record = store_.find(name).value_or(UnitRecord{});
        record = refreshed(std::move(record));
        record.name = name;
        record.fragmentPath = path;
        record.enabled = true;
        record.loaded = unit;
        record.badSetting = false;
        // Saved before the start, so the unit stays enabled when the start fails. With --now a
        // process that already runs is left alone, not restarted.
        store_.save(record);
        if (now && !(record.main && isRunning(*record.main)))
            start(record);
        return {};
    }

    std::chrono::milliseconds stopTimeout(const UnitFile& unit) const {
        // The setting replaces the unit's value even when it is 0.
        return settings_.stopTimeout.value_or(unit.stopTimeout);
    }

    // Builds the list from weakest to strongest: HOME and PATH, the manager's variables, the
    // unit's own, then NOTIFY_SOCKET. A later assignment replaces an earlier one of the same name.
    std::vector<std::string> daemonEnvironment(const UnitFile& unit,
                                               const NotifySocket* socket) const {
        std::vector<std::string> environment{"HOME=" + context_.home.string(),
                                             std::string(kDaemonPath)};
        const auto assign = [&](const std::string& assignment) {
            // The name keeps its equals sign, so A=1 replaces A=0 but not AB=2. An assignment
            // needs that sign: without it find() gives npos, adding 1 wraps to 0, and the empty
            // name would match and erase every entry.
            const auto name = assignment.substr(0, assignment.find('=') + 1);
            std::erase_if(environment,
                          [&](const std::string& existing) { return existing.starts_with(name); });
            environment.push_back(assignment);
        };
        for (const auto& assignment : context_.managerEnvironment)
            assign(assignment);
        for (const auto& assignment : unit.environment)
            assign(assignment);
        if (socket)
            assign("NOTIFY_SOCKET=" + socket->path().string());
        return environment;
    }

    // Saves the failed state before throwing, so a later show sees it. The record passed in has to
    // be the current one, since it overwrites what is stored.
    [[noreturn]] void failStart(UnitRecord& record, const std::string& why) {
        record.activeState = "failed";
        store_.save(record);
        throw FakeCommandFailure(1, "Job for " + record.name + " failed because " + why +
                                        ".\nSee \"systemctl --user status " + record.name +
                                        "\" and \"journalctl --user -xeu " + record.name +
                                        "\" for details.");
    }

    // Needs record.loaded to be set, which enable() does just before the call. A unit without
    // notify counts as active as soon as it is launched; one with notify goes on to
    // awaitReadiness().
    void start(UnitRecord& record) {
        const UnitFile& unit = *record.loaded;
        std::filesystem::create_directories(store_.logFile(record.name).parent_path());
        // Created before the launch because the daemon receives its path in NOTIFY_SOCKET. It
        // lives to the end of this method, so it stays open for the whole wait.
        std::optional<NotifySocket> socket;
        if (unit.notify) {
            std::filesystem::create_directories(store_.notifySocket(record.name).parent_path());
            socket.emplace(store_.notifySocket(record.name));
        }
        record.activeState = "activating";
        record.main.reset();
        store_.save(record);
        try {
            record.main =
                launchDetached({unit.command, daemonEnvironment(unit, socket ? &*socket : nullptr),
                                unit.umask, context_.home, store_.logFile(record.name)});
            recordLaunch(store_.stateFolder(), *record.main);
        } catch (const FakeCommandFailure& failure) {
            failStart(record, std::string("the control process could not be executed (") +
                                  failure.what() + ")");
        }
        // Stores the new process before awaitReadiness() releases the lock; a stop in that time
        // needs it, and so does the comparison after the wait.
        store_.save(record);
        if (!socket) {
            record.activeState = "active";
            store_.save(record);
            return;
        }
        awaitReadiness(record, unit, *socket);
    }

    // Active once the main process reports READY=1; failed, with what it started killed, when
    // it exits first or the start timeout passes.
    void awaitReadiness(UnitRecord& record, const UnitFile& unit, NotifySocket& socket) {
        // A copy, because record may be overwritten with the stored version further down while the
        // launched process must still be identified.
        const ProcessIdentity main = *record.main;
        const auto deadline =
            std::chrono::steady_clock::now() + settings_.startTimeout.value_or(unit.startTimeout);
        // Other commands (a show reading "activating") may run while the daemon starts.
        lock_->release();
        // The callback is asked whether the process has ended. It reaps first, since an exited
        // child stays in the process table until its parent has waited for it.
        const auto outcome = socket.waitForReady(main.pid, deadline, [&] {
            reapIfChild(main.pid);
            return !isRunning(main);
        });
        lock_->reacquire();
        if (outcome != NotifySocket::Outcome::ready) {
            // Runs with the lock held again, and for both a timeout and an early exit, because a
            // main process that is gone may have left others of its session behind.
            stopProcess(main, stopTimeout(unit), unit.killSession);
            reapIfChild(main.pid);
        }
        // A command that ran meanwhile (a stop) has the last word on the record.
        const auto current = store_.find(record.name);
        // Compares the start time as well as the pid, since the system may give a pid to a new
        // process. After a stop the stored main is empty, so the record counts as changed and is
        // not written here.
        const bool unchanged = current && current->main && current->main->pid == main.pid &&
                               current->main->startTime == main.startTime;
        if (unchanged)
            record = *current;
        if (outcome == NotifySocket::Outcome::ready) {
            if (unchanged) {
                record.activeState = "active";
                store_.save(record);
            }
            return;
        }
        const std::string why = outcome == NotifySocket::Outcome::exited
                                    ? "the control process exited with error code"
                                    : "a timeout was exceeded";
        if (unchanged)
            failStart(record, why);
        // The start still fails for the caller, but without failStart(), which would overwrite the
        // state the other command stored.
        throw FakeCommandFailure(1, "Job for " + record.name + " failed because " + why + ".");
    }

    FakeCommandResult stop(const std::string& name) {
        auto found = store_.find(name);
        // A record without a unit file can still be stopped while it has a main process, as after
        // disable and daemon-reload. Status 5 is what systemctl gives for a unit that is not
        // loaded.
        if (!found || (!found->loaded && !found->main))
            throw FakeCommandFailure(5,
                                     "Failed to stop " + name + ": Unit " + name + " not loaded.");
        UnitRecord record = refreshed(std::move(*found));
        if (record.main) {
            // When daemon-reload has dropped the unit file, the defaults of UnitFile supply the
            // stop timeout and killSession.
            const UnitFile unit = record.loaded.value_or(UnitFile{});
            const auto outcome = stopProcess(*record.main, stopTimeout(unit), unit.killSession);
            // Having to kill the process counts as a failure. Other outcomes leave the state that
            // refreshed() found, so a unit that died earlier stays failed.
            if (outcome == StopOutcome::killed)
                record.activeState = "failed";
            else if (outcome == StopOutcome::exited)
                record.activeState = "inactive";
            record.main.reset();
        } else if (record.activeState != "failed") {
            record.activeState = "inactive";
        }
        store_.save(record);
        return {};
    }

    FakeCommandResult isEnabled(const std::string& name) {
        const auto record = store_.find(name);
        if (!record)
            throw FakeCommandFailure(1, "Failed to get unit file state for " + name +
                                            ": No such file or directory");
        if (record->enabled)
            return {0, "enabled\n", {}};
        // A disabled unit is an answer, not an error: the word goes to standard output along with
        // status 1, whereas a thrown failure would put its text on standard error.
        return {1, "disabled\n", {}};
    }

    // Clears just the enabled mark. The process keeps running and the unit file stays loaded until
    // the next daemon-reload. Disabling twice succeeds, the second time without output.
    FakeCommandResult disable(const std::string& name) {
        auto record = store_.find(name);
        if (!record)
            throw FakeCommandFailure(1, "Failed to disable unit: Unit file " + name +
                                            " does not exist.");
        if (!record->enabled)
            return {};
        record->enabled = false;
        store_.save(*record);
        return {0, {}, "Removed \"" + record->fragmentPath.string() + "\".\n"};
    }

    const FakeSystemctlContext& context_;
    // Set by run() and valid until that call returns, as the lock belongs to its caller.
    StateFolderLock* lock_ = nullptr;
    UnitStore store_;
    FakeSettings settings_;
};

} // namespace

FakeCommandResult runFakeSystemctl(const std::vector<std::string>& arguments,
                                   const FakeSystemctlContext& context) {
    Invocation invocation;
    FakeSettings settings;
    try {
        invocation = parseInvocation(arguments);
        settings = readFakeSettings(context.stateFolder);
    } catch (const FakeCommandFailure& failure) {
        return {failure.status(), {}, std::string(failure.what()) + "\n"};
    }
    Systemctl systemctl(context, settings);
    // The lock is taken inside the function, so a configured delay passes without holding it and a
    // forced status does not touch it. Leaving the function by return or exception releases it.
    return answerUnderSettings(settings, invocation.verb, [&] {
        StateFolderLock lock(context.stateFolder);
        return systemctl.run(invocation, lock);
    });
}

// Picks the variables a daemon may be given from a longer list: PELKO_STANDIN_X=1 is kept, while
// PATH=/bin and a bare PELKO_STANDIN_X are dropped. Requiring the equals sign gives
// daemonEnvironment() a name to match on. Order and repeats are kept.
std::vector<std::string> daemonVariables(const std::vector<std::string>& environment) {
    std::vector<std::string> handed;
    for (const auto& assignment : environment)
        if (assignment.starts_with("PELKO_STANDIN_") && assignment.find('=') != std::string::npos)
            handed.push_back(assignment);
    return handed;
}

} // namespace pelko::standin
