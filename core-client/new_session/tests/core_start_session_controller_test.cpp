/*
 * Follows one host's launch form through its controller: loading, editing, saving, starting and
 * beginning anew. An edit changes the shown form at once and leaves an unsaved record that a save
 * task stores; a start stores that record first and then the attempt, after which the form takes
 * no edits until beginNewForm replaces it. Tests use run() for operations that should end and
 * spawn() with runUntil() to stop in the middle of one. SQL triggers refuse updates or log them,
 * and a failed save keeps its error shown until a later save succeeds.
 */
#include "core-client/new_session/core_start_session_error.h"
#include "core-client/new_session/tests/start_session_fixture.h"
#include "core-storage/drafts/draft_operations.h"
#include "core/platform/pelko_copy.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using Provider = CoreLaunchForm::Provider;
using ErrorCase = CoreStartSessionErrorCase;
using storage::CoreDatabaseError;
using storage::CoreDatabaseErrorCase;

class StartSessionControllerTest : public StartSessionTest {};

TEST_F(StartSessionControllerTest, TheFirstLoadStoresTheDefaultFormAndEveryControllerSharesIt) {
    auto form = controller(hostA);
    int notices = 0;
    auto seen = form->observe([&](const auto&) { ++notices; });
    spawn(form->load());
    runUntil([&] { return form->state().busy; });
    run(form->load()); // returns at once while the first load runs
    // Still busy and not loaded: the second load came back without waiting for the first to end.
    EXPECT_TRUE(form->state().busy);
    EXPECT_FALSE(form->state().loaded);
    runUntil([&] { return form->state().loaded; });

    const auto& state = form->state();
    EXPECT_FALSE(state.busy);
    EXPECT_FALSE(state.error);
    EXPECT_TRUE(state.history.empty());
    EXPECT_EQ(state.form, CoreLaunchForm{});
    ASSERT_TRUE(form->storedRecord());
    EXPECT_EQ(*form->storedRecord(), active(hostA));
    // The command's ID is the ID of the stored record, so every controller that loads this row has
    // the same one.
    EXPECT_EQ(state.commandID, form->storedRecord()->id);

    const int afterLoad = notices;
    run(form->load());
    EXPECT_EQ(notices, afterLoad) << "a loaded form is not read again";

    auto second = loaded(hostA);
    EXPECT_EQ(second->storedRecord(), form->storedRecord());
}

TEST_F(StartSessionControllerTest, EditsCountOnlyWhileTheFormIsEditable) {
    const auto setPrompt = [](CoreLaunchForm& f) { f.prompt = "typed"; };
    auto form = controller(hostA);
    // An edit the form can't take is dropped without an error; here and in the two later places
    // the call returns normally.
    form->edit(setPrompt);
    EXPECT_EQ(form->state().form.prompt, "") << "before the load";

    run(form->load());
    spawn([](std::shared_ptr<Controller> f) -> async::Awaitable<void> {
        co_await f->prepareStart(f->host());
    }(form));
    runUntil([&] { return form->state().busy; });
    form->edit(setPrompt);
    EXPECT_EQ(form->state().form.prompt, "") << "during the start";
    runUntil([&] { return form->state().attempted && !form->state().busy; });

    form->edit(setPrompt);
    EXPECT_EQ(form->state().form.prompt, "") << "after the attempt";
    EXPECT_FALSE(form->unsavedRecord());
    EXPECT_FALSE(form->isSaving());
}

TEST_F(StartSessionControllerTest, EditsClearWhatNoLongerFits) {
    const CoreProviderSettings settings{"m", "high", std::nullopt, std::nullopt, "plan"};
    const CoreAccountLaunchSelection account{"acct", std::nullopt, 1};
    // The confirmation is for "plan", the same permission the settings end with, so it fits until
    // a case changes something it depends on.
    const CorePermissionChallenge confirmed{std::string(32, 'c'), "I understand", "plan"};
    // The flags say what outlives the change. A new provider takes the account, settings and
    // confirmation with it; a new project leaves only the account; a new permission drops the
    // confirmation, unless the same edit brings one for it.
    struct Case {
        const char* why;
        std::function<void(CoreLaunchForm&)> change;
        bool keepsAccount;
        bool keepsSettings;
        bool keepsConfirmation;
    } cases[] = {
        {"the provider alone", [](CoreLaunchForm& f) { f.provider = Provider::codex; }, false,
         false, false},
        {"the settings alone", [](CoreLaunchForm& f) { f.settings->model = "other"; }, true, true,
         true},
        {"the project", [](CoreLaunchForm& f) { f.project = "/elsewhere"; }, true, false, false},
        {"the project with new settings",
         [&](CoreLaunchForm& f) {
             f.project = "/elsewhere";
             f.settings = settings;
         },
         true, false, false},
        {"the permission without the confirmation",
         [](CoreLaunchForm& f) { f.settings->permission = "bypass"; }, true, true, false},
        {"the permission with a new confirmation",
         [&](CoreLaunchForm& f) {
             f.settings->permission = "bypass";
             f.permissionConfirmation = CorePermissionChallenge{confirmed.challenge, "x", "bypass"};
         },
         true, true, true},
        {"the prompt", [](CoreLaunchForm& f) { f.prompt = "hello"; }, true, true, true},
    };
    for (const auto& c : cases) {
        // Each of the seven cases edits a form of its own, for hosts 1 to 7, so that nothing
        // stored by one case is loaded by the next.
        auto form = loaded(hostIdentity(static_cast<std::uint8_t>(&c - cases + 1)));
        form->edit([&](CoreLaunchForm& f) {
            f.accountSelection = account;
            f.settings = settings;
        });
        ASSERT_EQ(form->state().form.settings, std::nullopt)
            << "a new account drops settings given in the same step";
        // The account is the same in this second edit, so the settings stay this time. One edit
        // could not set up the starting state.
        form->edit([&](CoreLaunchForm& f) {
            f.settings = settings;
            f.permissionConfirmation = confirmed;
        });
        ASSERT_EQ(form->state().form.settings, settings);
        ASSERT_EQ(form->state().form.permissionConfirmation, confirmed)
            << "confirmed in the step that chose the mode";

        form->edit(c.change);
        const auto& after = form->state().form;
        EXPECT_EQ(after.accountSelection.has_value(), c.keepsAccount) << c.why;
        EXPECT_EQ(after.settings.has_value(), c.keepsSettings) << c.why;
        EXPECT_EQ(after.permissionConfirmation.has_value(), c.keepsConfirmation) << c.why;
        settle();
        EXPECT_EQ(activeForm(form->host()), after) << c.why;
    }
}

TEST_F(StartSessionControllerTest, AnEditThatChangesNothingStoresNothing) {
    auto form = loaded(hostA);
    // The log's trigger fires on updates of form rows, so it goes in after the load and starts
    // empty.
    countSaves();
    int notices = 0;
    auto seen = form->observe([&](const auto&) { ++notices; });
    // The prompt is already empty, so this edit and the next leave an equal form: no record, no
    // notice to observers, no save.
    form->edit([](CoreLaunchForm& f) { f.prompt = ""; });
    form->edit([](CoreLaunchForm&) {});
    EXPECT_FALSE(form->isSaving());
    EXPECT_FALSE(form->unsavedRecord());
    EXPECT_EQ(notices, 0);
    settle();
    EXPECT_TRUE(saves().empty());
}

TEST_F(StartSessionControllerTest, EditsDuringARunningSaveLeadToOneSaveOfTheNewest) {
    auto form = loaded(hostA);
    countSaves();
    auto release = holdDatabase();
    form->edit([](CoreLaunchForm& f) { f.prompt = "one"; });
    // Each edit gets a revision of its own, and this one must be read before the next edit
    // replaces the unsaved record.
    const Uuid first = form->unsavedRecord()->revision;
    poll(); // the save waits for the database
    ASSERT_TRUE(form->isSaving());
    for (const char* text : {"two", "three", "four"})
        form->edit([&](CoreLaunchForm& f) { f.prompt = text; });
    const Uuid newest = form->unsavedRecord()->revision;
    release.set_value();
    settle();
    // Four edits give two saves: "one" was already on its way, "two" and "three" were replaced
    // before a save took them, and "four" was the newest when the first save ended.
    EXPECT_EQ(saves(), (std::vector<std::string>{first.string(), newest.string()}));
    EXPECT_EQ(activeForm(hostA).prompt, "four");
    EXPECT_FALSE(form->unsavedRecord());
    EXPECT_EQ(form->storedRecord()->revision, newest);
}

TEST_F(StartSessionControllerTest, RefusedStartsThrowWithoutTouchingTheError) {
    auto form = controller(hostA);
    spawn(form->load());
    runUntil([&] { return form->state().busy; });
    EXPECT_EQ(errorCaseOf<CoreStartSessionError>([&] { run(form->prepareStart(hostA)); }),
              ErrorCase::unavailable)
        << "during the load";
    runUntil([&] { return form->state().loaded; });

    // An error the view shows stays as it was.
    exec("CREATE TRIGGER refuse_forms BEFORE UPDATE ON launch_forms BEGIN SELECT RAISE(ABORT, "
         "'no'); END");
    form->edit([](CoreLaunchForm& f) { f.prompt = "kept"; });
    settle();
    const auto shown = form->state().error;
    ASSERT_TRUE(shown);
    EXPECT_EQ(errorCaseOf<CoreStartSessionError>([&] { run(form->prepareStart(hostB)); }),
              ErrorCase::hostChanged);
    EXPECT_EQ(form->state().error, shown);
    // The trigger has to go first: the start stores the pending edit "kept" and then the attempt,
    // and both are updates of the row.
    exec("DROP TRIGGER refuse_forms");

    const auto start = run(form->prepareStart(hostA));
    EXPECT_EQ(start.commandID, form->storedRecord()->id);
    EXPECT_EQ(errorCaseOf<CoreStartSessionError>([&] { run(form->prepareStart(hostA)); }),
              ErrorCase::alreadyAttempted);
    // The first start's saves succeeded and cleared the old error, and the refused second start
    // has not set a new one.
    EXPECT_FALSE(form->state().error);
    EXPECT_TRUE(active(hostA).attempted);

    // A controller made afterwards finds the attempted form.
    auto later = loaded(hostA);
    EXPECT_TRUE(later->state().attempted);
    EXPECT_EQ(later->state().history.size(), 1u);
}

TEST_F(StartSessionControllerTest, AStartStoresThePendingEditFirstThenTheAttempt) {
    auto form = loaded(hostA);
    countSaves();
    form->edit([](CoreLaunchForm& f) {
        f.provider = Provider::codex;
        f.project = "/srv/app";
        f.prompt = "Fix the build";
    });
    const Uuid edit = form->unsavedRecord()->revision;
    const auto start = run(form->prepareStart(hostA));

    const auto stored = saves();
    // One update for the edit and one for the attempt. The attempt's has a new revision, which is
    // the one the row ends with.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], edit.string());
    EXPECT_EQ(stored[1], active(hostA).revision.string());
    EXPECT_TRUE(active(hostA).attempted);
    EXPECT_EQ(start.launch.provider, Provider::codex);
    EXPECT_EQ(start.launch.project, "/srv/app");
    EXPECT_EQ(start.launch.prompt, "Fix the build");
    EXPECT_EQ(start.commandID, active(hostA).id);
    const auto& state = form->state();
    EXPECT_TRUE(state.attempted);
    EXPECT_FALSE(state.busy);
    EXPECT_EQ(state.history, std::vector<Record>{active(hostA)});
}

TEST_F(StartSessionControllerTest, AnACPFormConfiguredFirstKeepsItsPromptAsTheNewSessionsDraft) {
    auto form = loaded(hostA);
    form->edit([](CoreLaunchForm& f) {
        f.provider = Provider::acp;
        f.acpProfile = "goose";
        f.configureBeforePrompt = true;
        f.prompt = "Plan the release";
    });
    const auto start = run(form->prepareStart(hostA));
    // With configureBeforePrompt this form is launched without a prompt. The start picks the
    // target the session is to have, and the text waits in the database as the draft of that
    // target, where it is read below.
    const auto target = form->state().form.requestedTarget;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->host, hostA);
    EXPECT_NE(target->session, target->incarnation);
    EXPECT_NE(target->session, CoreIdentity{});
    EXPECT_EQ(start.launch.requestedTarget, target);
    EXPECT_EQ(start.launch.prompt, std::nullopt);
    EXPECT_EQ(start.launch.arguments, std::vector<std::string>{"acp"});
    EXPECT_EQ(activeForm(hostA).requestedTarget, target);
    EXPECT_EQ(onDatabase([&](Database& d) { return storage::drafts::draftText(d, *target); }),
              "Plan the release");
}

TEST_F(StartSessionControllerTest, ADraftConflictKeepsTheEditUnsavedAndShowsTheFailure) {
    auto form = loaded(hostA);
    auto rival = loaded(hostA);
    // The rival's save gives the row a revision `form` has not loaded, so the save of "mine" below
    // is a draft conflict and doesn't overwrite "rival".
    rival->edit([](CoreLaunchForm& f) { f.prompt = "rival"; });
    settle();
    form->edit([](CoreLaunchForm& f) { f.prompt = "mine"; });
    settle();

    const auto unsaved = form->unsavedRecord();
    ASSERT_TRUE(unsaved);
    EXPECT_EQ(CoreLaunchForm::decoded(unsaved->data).prompt, "mine");
    EXPECT_EQ(form->state().form.prompt, "mine");
    EXPECT_EQ(form->state().error,
              PelkoCopy::yourNewSessionFormCouldNot_5a1861(
                  CoreDatabaseError(CoreDatabaseErrorCase::draftConflict).description()));
    EXPECT_EQ(activeForm(hostA).prompt, "rival");
    // The flush tries again, meets the same changed row and throws to its caller; the save task
    // only left the failure in the state.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { run(form->flushSaves()); }),
              CoreDatabaseErrorCase::draftConflict);

    // A later successful save clears the failure.
    auto fine = loaded(hostB);
    // Refuses updates of hostB's row alone, whose key is sixteen bytes of 0xB2. A second host is
    // used because the conflict on hostA still stands.
    exec("CREATE TRIGGER refuse_b BEFORE UPDATE ON launch_forms WHEN "
         "new.host=X'B2B2B2B2B2B2B2B2B2B2B2B2B2B2B2B2' BEGIN SELECT RAISE(ABORT, 'no'); END");
    fine->edit([](CoreLaunchForm& f) { f.prompt = "first"; });
    settle();
    EXPECT_TRUE(fine->state().error);
    EXPECT_TRUE(fine->saveFailure());
    exec("DROP TRIGGER refuse_b");
    fine->edit([](CoreLaunchForm& f) { f.prompt = "second"; });
    settle();
    EXPECT_FALSE(fine->state().error);
    EXPECT_FALSE(fine->saveFailure());
    EXPECT_EQ(activeForm(hostB).prompt, "second");
}

TEST_F(StartSessionControllerTest, ANewFormFollowsOnlyAnAttempt) {
    auto form = loaded(hostA);
    const auto before = form->state().commandID;
    run(form->beginNewForm());
    EXPECT_EQ(form->state().commandID, before) << "nothing to replace";

    form->edit([](CoreLaunchForm& f) { f.prompt = "started"; });
    run(form->prepareStart(hostA));
    const auto history = form->state().history;
    ASSERT_EQ(history.size(), 1u);
    run(form->beginNewForm());
    const auto& state = form->state();
    EXPECT_FALSE(state.attempted);
    EXPECT_FALSE(state.busy);
    EXPECT_EQ(state.form, CoreLaunchForm{});
    // A new form has a new ID, so its start is a different command from the one already attempted.
    EXPECT_NE(state.commandID, before);
    EXPECT_EQ(state.commandID, active(hostA).id);
    EXPECT_EQ(state.history, history);

    form->edit([](CoreLaunchForm& f) { f.prompt = "next one"; });
    settle();
    EXPECT_EQ(activeForm(hostA).prompt, "next one");
}

TEST_F(StartSessionControllerTest, AFormThatNoLongerDecodesIsReportedInWords) {
    // Writes a form row for hostA by hand, with a record that holds no form fields.
    exec("INSERT INTO launch_forms(host,id,revision,record,attempted) VALUES("
         "X'A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1','" +
         Uuid::random().string() + "','" + Uuid::random().string() + "','{}',0)");
    exec("INSERT INTO active_launch_forms(host,id) SELECT host,id FROM launch_forms");
    auto form = controller(hostA);
    // run() would rethrow an exception, so the load itself ends normally and reports the failure
    // only through the state's error.
    run(form->load());
    EXPECT_FALSE(form->state().loaded);
    EXPECT_FALSE(form->state().busy);
    EXPECT_TRUE(form->state().error);
    EXPECT_FALSE(form->storedRecord());
}

} // namespace
} // namespace pelko::test_support
