/*
 * Answers a small set of launchctl commands for the calling user's gui domain, keeping loaded
 * services as records in a state folder and running their programs as real detached processes.
 * Arguments are split into a verb and operands, the fake's settings are read, and the command then
 * runs under the folder's lock. Bootstrap turns a property list into a saved record, print and
 * kickstart work from that record, and bootout stops the process and removes it. Errors travel as
 * FakeCommandFailure, which carries the exit status and message.
 */
#include "host-standin/fake_launchctl/fake_launchctl.h"

#include "host-standin/fake_launchctl/launchd_job.h"
#include "host-standin/fake_systemctl/fake_settings.h"
#include "host-standin/fake_systemctl/state_folder_lock.h"
#include "host-standin/fake_systemctl/supervised_process.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::standin {

namespace {

constexpr std::string_view kBasePath = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";
// The limit is 1,048,576 bytes. A file of exactly that size is still read, one byte more is
// refused.
constexpr std::size_t kPropertyListLimit = 1024 * 1024;
// launchctl's status for a service or domain it does not know.
constexpr int kNotFound = 113;

// Because this never returns, callers can use it as the last statement of a branch, or of run
// itself, without giving back a result.
[[noreturn]] void usage(const std::string& message) {
    throw FakeCommandFailure(1, "pelko-fake-launchctl: " + message);
}

std::string ownDomain() {
    return "gui/" + std::to_string(::getuid());
}

// Two kinds of wrong domain get different answers: one that does not start with "gui/" is a usage
// error with status 1, while another user's gui domain is simply not found, with status 113.
void expectDomain(std::string_view domain) {
    if (!domain.starts_with("gui/"))
        usage("only gui/UID domains are faked, not \"" + std::string(domain) + "\"");
    if (domain != ownDomain())
        throw FakeCommandFailure(kNotFound, "Could not find domain for " + std::string(domain));
}

// "gui/UID/LABEL" into its label, after checking the domain.
std::string serviceLabel(std::string_view target) {
    // The split is at the last slash, so for user 501 "gui/501/com.example.agent" gives the domain
    // "gui/501" and the label "com.example.agent". A target without a label, "gui/501", splits
    // into "gui" and "501" and is refused by expectDomain.
    const auto slash = target.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        usage("a service target is gui/UID/LABEL, not \"" + std::string(target) + "\"");
    expectDomain(target.substr(0, slash));
    const std::string label(target.substr(slash + 1));
    if (!validLaunchdLabel(label))
        usage("not a service label: \"" + label + "\"");
    return label;
}

[[noreturn]] void notFound(const std::string& label) {
    throw FakeCommandFailure(kNotFound,
                             "Could not find service \"" + label +
                                 "\" in domain for user gui: " + std::to_string(::getuid()));
}

// One object serves one command. Its methods load, change and save service records without
// locking, so run has to be called with the state folder's lock held.
class Launchctl {
  public:
    Launchctl(const std::filesystem::path& stateFolder, FakeSettings settings,
              std::vector<std::string> managerEnvironment)
        : store_(stateFolder), settings_(std::move(settings)),
          managerEnvironment_(std::move(managerEnvironment)) {}

    FakeCommandResult run(const std::string& verb, const std::vector<std::string>& operands,
                          bool wait) {
        // The flag is checked here and not passed on, so bootout does the same work with or
        // without it.
        if (wait && verb != "bootout")
            usage("--wait belongs to bootout");
        if (verb == "print") {
            expectOperands(verb, operands, 1);
            return print(operands.front());
        }
        if (verb == "bootstrap") {
            expectOperands(verb, operands, 2);
            return bootstrap(operands[0], operands[1]);
        }
        if (verb == "kickstart") {
            expectOperands(verb, operands, 1);
            return kickstart(serviceLabel(operands.front()));
        }
        if (verb == "bootout") {
            expectOperands(verb, operands, 1);
            return bootout(serviceLabel(operands.front()));
        }
        usage("unknown subcommand \"" + verb + "\"");
    }

  private:
    static void expectOperands(const std::string& verb, const std::vector<std::string>& operands,
                               std::size_t count) {
        if (operands.size() != count)
            usage(verb + " takes " + std::to_string(count) +
                  (count == 1 ? " argument" : " arguments"));
    }

    FakeCommandResult print(const std::string& target) {
        // This setting is looked at before the target, so print gives status 125 even for a target
        // that is malformed or not loaded.
        if (settings_.printUnsupportedDomain)
            return {125,
                    {},
                    "Could not print domain: 125: Domain does not support specified "
                    "action\n"};
        const std::string label = serviceLabel(target);
        const auto record = store_.find(label);
        if (!record)
            notFound(label);
        // The record says which process was started, not whether it still lives, so that is asked
        // anew for each print. The pid line further down relies on this check having found a
        // process in the record.
        const bool running = record->main && isRunning(*record->main);
        std::string out = target + " = {\n";
        out += "\tactive count = " + std::string(running ? "1" : "0") + "\n";
        out += "\tpath = " + record->path.string() + "\n";
        out += "\ttype = LaunchAgent\n";
        out += "\tstate = " + std::string(running ? "running" : "not running") + "\n\n";
        out += "\tprogram = " + record->job.programArguments.front() + "\n";
        out += "\targuments = {\n";
        for (const auto& argument : record->job.programArguments)
            out += "\t\t" + argument + "\n";
        out += "\t}\n\n";
        if (running)
            out += "\tpid = " + std::to_string(record->main->pid) + "\n";
        out += "}\n";
        return {0, out, {}};
    }

    // All refusals come before the first save, so a failed bootstrap leaves no record behind.
    FakeCommandResult bootstrap(const std::string& domain, const std::string& plist) {
        expectDomain(domain);
        const std::filesystem::path path(plist);
        if (!path.is_absolute())
            usage("bootstrap takes the property list's absolute path");
        struct stat info {};
        // The order matters: mode and size are read only after stat has succeeded and filled the
        // structure. Since stat follows symbolic links, a link to a regular file is accepted,
        // while a folder is not.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            static_cast<std::size_t>(info.st_size) > kPropertyListLimit)
            throw FakeCommandFailure(5, "Bootstrap failed: 5: Input/output error\n" +
                                            path.string() + " is not a readable property list.");
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        LaunchdJob job;
        try {
            // A failure from the parser is thrown again with status 5 and its text on a second
            // line, so a bad property list ends with the same status as an unreadable one.
            job = launchdJobFromPropertyList(text.str());
        } catch (const FakeCommandFailure& failure) {
            throw FakeCommandFailure(5, std::string("Bootstrap failed: 5: Input/output error\n") +
                                            failure.what());
        }
        // A label can be loaded once. Without this check the save below would store a second
        // record under a label in use and lose track of the process already started for it.
        if (store_.find(job.label))
            throw FakeCommandFailure(5, "Bootstrap failed: 5: Input/output error");
        // The job is moved into the record, so from here on it has to be read through record.job.
        LaunchdServiceRecord record{std::move(job), path, std::nullopt};
        // Saved before any start, because a job without runAtLoad is loaded too and waits for a
        // kickstart. When start runs, it saves the record again with its process.
        store_.save(record);
        if (record.job.runAtLoad)
            start(record);
        return {};
    }

    // Builds the environment in three layers, the base path, the manager's assignments and the
    // job's own, where a later one replaces an earlier one of the same name. A PATH in the job
    // therefore wins over the manager's, which wins over kBasePath.
    void start(LaunchdServiceRecord& record) {
        std::vector<std::string> environment{std::string(kBasePath)};
        const auto assign = [&](const std::string& assignment) {
            // The equals sign belongs to the prefix, so assigning PATH=/opt/bin removes an
            // existing PATH entry but leaves one such as PATH_EXTRA=1 alone.
            const std::string prefix = assignment.substr(0, assignment.find('=') + 1);
            std::erase_if(environment, [&](const std::string& existing) {
                return existing.starts_with(prefix);
            });
            environment.push_back(assignment);
        };
        for (const auto& assignment : managerEnvironment_)
            assign(assignment);
        for (const auto& [name, value] : record.job.environment)
            assign(name + "=" + value);
        std::filesystem::create_directories(store_.logFile(record.job.label).parent_path());
        // launchd keeps a job loaded whose program cannot run; it then reads as not running.
        try {
            record.main = launchDetached({record.job.programArguments, environment,
                                          record.job.umask, "/", store_.logFile(record.job.label)});
            recordLaunch(store_.stateFolder(), *record.main);
        } catch (const FakeCommandFailure&) {
            // On a kickstart the record may still name an earlier process that has ended. Dropping
            // it keeps that old pid from being taken for this launch.
            record.main.reset();
        }
        store_.save(record);
    }

    // A service already running is left as it is and the answer is still success, so repeated
    // calls do not start a second process.
    FakeCommandResult kickstart(const std::string& label) {
        auto record = store_.find(label);
        if (!record)
            notFound(label);
        if (!(record->main && isRunning(*record->main)))
            start(*record);
        return {};
    }

    FakeCommandResult bootout(const std::string& label) {
        const auto record = store_.find(label);
        if (!record)
            throw FakeCommandFailure(3, "Boot-out failed: 3: No such process");
        // The record is removed after the stop, so if stopping throws, the service stays loaded
        // and bootout can be tried again. A stop timeout in the settings takes the place of the
        // job's own, and the process group is included unless the job abandons it.
        if (record->main)
            stopProcess(*record->main, settings_.stopTimeout.value_or(record->job.exitTimeout),
                        !record->job.abandonProcessGroup);
        store_.remove(label);
        return {};
    }

    LaunchdServiceStore store_;
    FakeSettings settings_;
    std::vector<std::string> managerEnvironment_;
};

} // namespace

FakeCommandResult runFakeLaunchctl(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& stateFolder,
                                   std::vector<std::string> managerEnvironment) {
    std::string verb;
    std::vector<std::string> operands;
    bool wait = false;
    FakeSettings settings;
    try {
        // Options may stand anywhere, so "--wait bootout TARGET" and "bootout --wait TARGET" mean
        // the same. The first word that is not an option is the verb and the rest are its operands
        // in order.
        for (const auto& argument : arguments) {
            if (argument == "--wait")
                wait = true;
            else if (argument.starts_with("-"))
                usage("unknown option \"" + argument + "\"");
            else if (verb.empty())
                verb = argument;
            else
                operands.push_back(argument);
        }
        if (verb.empty())
            usage("a subcommand is required");
        // Read inside the try block, so unusable settings are answered like a bad argument, with a
        // status and message, before the lock is taken or a service touched.
        settings = readFakeSettings(stateFolder);
    } catch (const FakeCommandFailure& failure) {
        return {failure.status(), {}, std::string(failure.what()) + "\n"};
    }
    // The settings are copied because answerUnderSettings still needs them, while the manager's
    // environment is moved as it is not used again here.
    Launchctl launchctl(stateFolder, settings, std::move(managerEnvironment));
    return answerUnderSettings(settings, verb, [&] {
        // The lock lives as long as this callback and so covers the whole command. Without it two
        // bootstraps of one label could both find no record and both start the program.
        const StateFolderLock lock(stateFolder);
        return launchctl.run(verb, operands, wait);
    });
}

} // namespace pelko::standin
