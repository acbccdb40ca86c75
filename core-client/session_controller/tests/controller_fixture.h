#pragma once

// Controllers of one session of the scripted fake host, over a real client database whose draft
// writes a test can make fail, with the main executor the test drives.

#include "core-client/conversation/testing/feed_fixture.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/testing/database_turn.h"
#include "core-storage/drafts/draft_operations.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace pelko {

// Puts a controller into the state a restore, the host or a send would have left it in.
struct CoreSessionControllerProbe {
    using Controller = CoreSessionController;
    template <class T> static void set(Controller& c, T Controller::State::*field, T value) {
        c.set(field, std::move(value));
    }
    static void setCommandsLoaded(Controller& c, bool loaded) { c.commandsLoaded_ = loaded; }
};

} // namespace pelko

namespace pelko::test_support {

// Counts every write of a draft row; after the first `passes` writes it fails the next
// `failures` of them.
struct DraftWrites {
    std::atomic<int> attempts{0};
    std::atomic<int> passes{0};
    std::atomic<int> failures{0};
};

inline void countDraftWrite(sqlite3_context* context, int, sqlite3_value**) {
    auto* writes = static_cast<DraftWrites*>(sqlite3_user_data(context));
    ++writes->attempts;
    if (writes->passes > 0) {
        --writes->passes;
        sqlite3_result_null(context);
    } else if (writes->failures > 0) {
        --writes->failures;
        sqlite3_result_error(context, "the disk refused the draft", -1);
    } else {
        sqlite3_result_null(context);
    }
}

class ControllerFixture : public FeedFixture {
  protected:
    using Controller = CoreSessionController;
    using Snapshot = storage::CoreDraftSnapshot;

    void SetUp() override {
        FeedFixture::SetUp();
        turn([this](storage::CoreConversationDatabase& d) {
            auto& connection = storage::testing::connectionOf(d);
            sqlite3_create_function(connection.handle(), "draft_write", 0, SQLITE_UTF8, &writes_,
                                    countDraftWrite, nullptr, nullptr);
            for (const char* table : {"logical_drafts", "draft_versions"})
                storage::rows::execute(connection,
                                       std::string("CREATE TEMP TRIGGER watch_") + table +
                                           " BEFORE INSERT ON main." + table +
                                           " BEGIN SELECT draft_write(); END",
                                       {});
        });
    }
    void TearDown() override {
        // A save still in flight ends before the executors it runs on go away.
        openDatabase();
        if (controller_ && controller_->draftWriter())
            run([&] { return controller_->draftWriter()->retire(); });
        controller_.reset();
        FeedFixture::TearDown();
    }

    static LocalCoreSession entry(const CoreSessionTarget& at = kFollowed,
                                  std::string state = "running") {
        LocalCoreSession information;
        information.target = at;
        information.provider = "claude";
        information.state = std::move(state);
        information.agentState = "finished";
        return information;
    }

    std::shared_ptr<Controller> make(std::shared_ptr<CoreConversationFeed> saved = nullptr,
                                     LocalCoreSession information = entry()) {
        return Controller::make(io_.get_executor(), session_, std::move(information), "Studio",
                                true, CoreDraftWriter::make(io_.get_executor()), std::move(saved),
                                clock_);
    }
    // The controller of the test, with its observers counted.
    Controller& open() {
        controller_ = make();
        seen_ = controller_->observe([this](const Controller::State&) { ++notified_; });
        return *controller_;
    }
    // Runs the main executor until nothing is left to run.
    void idle() {
        io_.restart();
        io_.poll();
    }

    // The controller as a restore leaves it: the stored draft on view, its commands read.
    Controller& openWithDraft() {
        auto& controller = open();
        show(&Controller::State::draft, std::optional<Snapshot>(storedDraft()));
        CoreSessionControllerProbe::setCommandsLoaded(controller, true);
        return controller;
    }
    template <class T> void show(T Controller::State::*field, T value) {
        CoreSessionControllerProbe::set(*controller_, field, std::move(value));
    }
    void flushDraft() {
        run([&] { return controller_->draftWriter()->flush(); });
    }
    // The host takes every command of the operations named with a receipt in `state`, after
    // `delay`; a receipt asked for by id names the followed session.
    void acceptCommands(std::vector<std::string> operations, std::string state = "dispatched",
                        std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        for (const auto& operation : operations)
            host_.on(operation, [state, delay](const FakeHost::Request& r) {
                boost::json::object fields{{"state", state}, {"bytes_written", 0}};
                // The request id is the command id when the body names none.
                auto* id = r.body.if_contains("command_id");
                fields["command_id"] = id ? *id : boost::json::value(r.id);
                auto* at = r.body.if_contains("target");
                fields["target"] = at ? *at : boost::json::value(FakeHost::target("b", "c"));
                auto action = FakeHost::ok(r, fields);
                action.delay = delay;
                return action;
            });
    }

    Snapshot storedDraft() {
        return turn([](storage::CoreConversationDatabase& d) {
            return storage::drafts::draft(d, kFollowed);
        });
    }

    DraftWrites writes_;
    std::shared_ptr<Controller> controller_;
    async::Subscription seen_;
    int notified_ = 0;
};

} // namespace pelko::test_support
