#pragma once

// A runner for tests that answers from a script: each command line maps to a status and output
// or to an error, or to several answers given in turn (the last one then repeats); every call is
// recorded in order. An unscripted command line is a test error.
//
//   auto runner = std::make_shared<ScriptedHostServiceRunner>();
//   runner->answer({"/usr/bin/systemctl", "--user", "daemon-reload"}, {0, ""});
//   ... runner->calls() ...

#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_manager/host_service_command_running.h"

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelko::test_support {

class ScriptedHostServiceRunner final : public HostServiceCommandRunning {
  public:
    using CommandLine = std::vector<std::string>;

    void answer(const CommandLine& commandLine, HostServiceCommandResult result) {
        std::lock_guard lock(mutex_);
        script_.insert_or_assign(commandLine, Answers{Entry{std::move(result), std::nullopt}});
    }
    // Adds an answer given after the ones already scripted for this command line.
    void thenAnswer(const CommandLine& commandLine, HostServiceCommandResult result) {
        std::lock_guard lock(mutex_);
        script_[commandLine].push_back(Entry{std::move(result), std::nullopt});
    }
    void fail(const CommandLine& commandLine, HostServiceError error) {
        std::lock_guard lock(mutex_);
        script_.insert_or_assign(commandLine, Answers{Entry{{}, std::move(error)}});
    }
    void forget(const CommandLine& commandLine) {
        std::lock_guard lock(mutex_);
        script_.erase(commandLine);
    }

    std::vector<CommandLine> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }

    async::Awaitable<HostServiceCommandResult> run(CommandLine commandLine) override {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(commandLine);
            auto found = script_.find(commandLine);
            if (found == script_.end() || found->second.empty()) {
                std::string text;
                for (const auto& part : commandLine)
                    text += (text.empty() ? "" : " ") + part;
                throw std::logic_error("unscripted command: " + text);
            }
            entry = found->second.front();
            if (found->second.size() > 1)
                found->second.erase(found->second.begin());
        }
        if (entry.error)
            throw *entry.error;
        co_return entry.result;
    }

  private:
    struct Entry {
        HostServiceCommandResult result;
        std::optional<HostServiceError> error;
    };

    mutable std::mutex mutex_;
    using Answers = std::vector<Entry>;
    std::map<CommandLine, Answers> script_;
    std::vector<CommandLine> calls_;
};

} // namespace pelko::test_support
