/*
 * Checks how a prompt moves from one host's launch form to another's, in memory and in the client
 * database. The source makes the move with makePromptMove; the destination takes it with
 * acceptPromptMove, shows the prompt at once and holds it as an unsaved record until its save task
 * stores it and clears the source. The tests compare what the controllers show with what the rows
 * hold, once settle() has let the save tasks end. Several controllers of one host over the same
 * database act as rivals, whose saves make another controller's record stale.
 */
#include "core-client/new_session/core_start_session_error.h"
#include "core-client/new_session/tests/start_session_fixture.h"
#include "core/platform/pelko_copy.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using ErrorCase = CoreStartSessionErrorCase;
using storage::CoreDatabaseError;
using storage::CoreDatabaseErrorCase;

class PromptMovesTest : public StartSessionTest {
  protected:
    // A loaded form of the host whose stored prompt is `prompt`.
    std::shared_ptr<Controller> withPrompt(const CoreIdentity& host, std::string prompt) {
        // Settling here puts the prompt in the database, so a test starts with a stored record and
        // nothing unsaved; a move made straight afterwards carries the stored record as its
        // `previous`.
        auto form = loaded(host);
        form->edit([&](CoreLaunchForm& f) { f.prompt = prompt; });
        settle();
        return form;
    }
    // Moves the prompt shown at `from` to `to`.
    void move(const std::shared_ptr<Controller>& from, const std::shared_ptr<Controller>& to) {
        auto made = from->makePromptMove(to->host());
        // An ASSERT in a helper returns from the helper only: if no move was made, the test is
        // marked failed but its remaining lines still run.
        ASSERT_TRUE(made);
        to->acceptPromptMove(*made, from->state().form.prompt);
    }
    std::string storedPrompt(const CoreIdentity& host) { return activeForm(host).prompt; }
};

TEST_F(PromptMovesTest, NoMoveToTheOwnHostFromAnAttemptedFormOrBeforeAnyRecord) {
    auto fresh = controller(hostA);
    EXPECT_FALSE(fresh->makePromptMove(hostB)) << "before any record";
    auto form = withPrompt(hostA, "hello");
    EXPECT_FALSE(form->makePromptMove(hostA));
    ASSERT_TRUE(form->makePromptMove(hostB));
    // `previous` is the newest record the source has: the stored one while nothing is unsaved, and
    // the unsaved one after the edit below, before any save has run.
    EXPECT_EQ(form->makePromptMove(hostB)->previous, *form->storedRecord());
    form->edit([](CoreLaunchForm& f) { f.prompt = "edited"; });
    EXPECT_EQ(form->makePromptMove(hostB)->previous, *form->unsavedRecord()) << "the unsaved edit";
    run(form->prepareStart(hostA));
    EXPECT_FALSE(form->makePromptMove(hostB)) << "an attempted form";
}

TEST_F(PromptMovesTest, AMoveStoresThePromptAtTheDestinationAndClearsTheSource) {
    auto a = withPrompt(hostA, "Fix the build");
    auto b = loaded(hostB);
    const Record aBefore = *a->storedRecord();
    move(a, b);
    EXPECT_EQ(b->state().form.prompt, "Fix the build");
    EXPECT_TRUE(b->unsavedRecord());
    settle();

    const Record bStored = active(hostB);
    const CoreLaunchForm bForm = CoreLaunchForm::decoded(bStored.data);
    EXPECT_EQ(bForm.prompt, "Fix the build");
    ASSERT_TRUE(bForm.lastPromptMove);
    EXPECT_EQ(b->storedRecord(), bStored);
    EXPECT_FALSE(b->unsavedRecord());
    EXPECT_FALSE(b->state().error);

    const CoreLaunchForm aForm = activeForm(hostA);
    EXPECT_EQ(aForm.prompt, "");
    // The two stamps differ. The source's names the revision under which the destination stored
    // the prompt, while the destination carries another one for the same move.
    EXPECT_EQ(aForm.lastPromptMove, bStored.revision);
    EXPECT_EQ(a->state().form, aForm);
    EXPECT_EQ(a->storedRecord(), active(hostA));
    EXPECT_EQ(a->clearedRevision(), aBefore.revision);
    EXPECT_NE(*bForm.lastPromptMove, *aForm.lastPromptMove);
}

TEST_F(PromptMovesTest, TheSourceKeepsAPromptTypedAfterTheMoveButNotAnOtherEdit) {
    struct Case {
        const char* why;
        std::function<void(CoreLaunchForm&)> edit;
        std::string kept;
    } cases[] = {
        {"the prompt edited", [](CoreLaunchForm& f) { f.prompt = "something new"; },
         "something new"},
        {"the project edited", [](CoreLaunchForm& f) { f.project = "/elsewhere"; }, ""},
    };
    for (const auto& c : cases) {
        // The cases share one database, so each takes its own pair of hosts from its index: case 0
        // uses 1 and 2, case 1 uses 3 and 4.
        const auto n = static_cast<std::uint8_t>(2 * (&c - cases) + 1);
        const CoreIdentity source = hostIdentity(n), destination = hostIdentity(n + 1);
        auto a = withPrompt(source, "moved");
        auto b = loaded(destination);
        auto made = a->makePromptMove(destination);
        ASSERT_TRUE(made);
        // The edit comes after the move was made and before it is accepted, so the source's newest
        // record is no longer the move's `previous`. A prompt that now reads "something new" isn't
        // the text that moved, and it stays; after the project edit the prompt still reads "moved"
        // and is cleared.
        a->edit(c.edit);
        b->acceptPromptMove(*made, "moved");
        settle();
        EXPECT_EQ(storedPrompt(destination), "moved") << c.why;
        EXPECT_EQ(storedPrompt(source), c.kept) << c.why;
        EXPECT_EQ(a->state().form.prompt, c.kept) << c.why;
        EXPECT_FALSE(a->unsavedRecord()) << c.why;
    }
}

TEST_F(PromptMovesTest, ASourceChangedInStorageMeanwhileFailsTheMoveAndChangesNeitherForm) {
    struct Case {
        const char* why;
        std::function<void(std::shared_ptr<Controller>)> change;
    } cases[] = {
        {"attempted", [&](auto other) { run(other->prepareStart(other->host())); }},
        {"replaced",
         [&](auto other) {
             // beginNewForm replaces only an attempted form, so the start has to come first.
             run(other->prepareStart(other->host()));
             run(other->beginNewForm());
         }},
        {"its prompt moved elsewhere",
         [&](auto other) {
             auto third = loaded(hostC);
             move(other, third);
             settle();
         }},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<std::uint8_t>(2 * (&c - cases) + 1);
        const CoreIdentity source = hostIdentity(n), destination = hostIdentity(n + 1);
        auto a = withPrompt(source, "moved");
        auto b = loaded(destination);
        auto made = a->makePromptMove(destination);
        ASSERT_TRUE(made);
        // A second controller of the source's host changes the row, while `a` and the move still
        // hold the earlier record. The snapshots below are taken after that change, so they show
        // that the failed move itself wrote nothing.
        c.change(loaded(source));
        const Record aStored = active(source), bStored = active(destination);
        b->acceptPromptMove(*made, "moved");
        settle();
        EXPECT_EQ(active(source), aStored) << c.why;
        EXPECT_EQ(active(destination), bStored) << c.why;
        EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { std::rethrow_exception(b->saveFailure()); }),
                  CoreDatabaseErrorCase::draftConflict)
            << c.why;
        EXPECT_EQ(b->state().form.prompt, "moved") << c.why;
        EXPECT_TRUE(b->unsavedRecord()) << c.why;
        EXPECT_TRUE(b->state().error) << c.why;
    }
}

TEST_F(PromptMovesTest, AMoveIsRefusedByADestinationThatIsNotIdleAndEditable) {
    auto a = withPrompt(hostA, "moved");
    auto made = a->makePromptMove(hostB);
    ASSERT_TRUE(made);
    // acceptPromptMove throws at the call itself, so there is no save task to wait for before
    // looking at the error.
    const auto refused = [&](const std::shared_ptr<Controller>& to, const auto& m) {
        return errorCaseOf<CoreStartSessionError>([&] { to->acceptPromptMove(m, "moved"); }) ==
               ErrorCase::unavailable;
    };

    auto loading = controller(hostB);
    EXPECT_TRUE(refused(loading, *made)) << "not loaded";
    spawn(loading->load());
    runUntil([&] { return loading->state().busy; });
    EXPECT_TRUE(refused(loading, *made)) << "busy loading";
    runUntil([&] { return loading->state().loaded; });

    auto editing = loaded(hostB);
    editing->edit([](CoreLaunchForm& f) { f.project = "/unsaved"; });
    EXPECT_TRUE(refused(editing, *made)) << "an unsaved edit";
    settle();

    auto elsewhere = controller(hostB, open("other.sqlite"));
    run(elsewhere->load());
    EXPECT_TRUE(refused(elsewhere, *made)) << "another database";

    auto third = loaded(hostC);
    EXPECT_TRUE(refused(third, *made)) << "a move for another host";

    auto starting = loaded(hostB);
    {
        // The held database keeps the start from finishing, so the form stays busy while the move
        // is offered. If the ASSERT below returns early, destroying the promise also wakes the
        // waiting database thread.
        auto release = holdDatabase();
        // The controller is a parameter because a coroutine keeps copies of its parameters in its
        // frame. The lambda object itself is gone after this statement, so a captured controller
        // would dangle when the coroutine resumes.
        spawn([](std::shared_ptr<Controller> f) -> async::Awaitable<void> {
            co_await f->prepareStart(f->host());
        }(starting));
        poll();
        ASSERT_TRUE(starting->state().busy);
        EXPECT_TRUE(refused(starting, *made)) << "busy starting";
        release.set_value();
    }
    runUntil([&] { return starting->state().attempted && !starting->state().busy; });
    EXPECT_EQ(starting->state().form.prompt, "");

    EXPECT_TRUE(refused(starting, *made)) << "attempted";

    EXPECT_EQ(storedPrompt(hostA), "moved");
    EXPECT_EQ(third->state().form.prompt, "");
    EXPECT_FALSE(third->unsavedRecord());
}

TEST_F(PromptMovesTest, ASourceThatCannotSaveShowsItsFailureAtTheDestinationAtOnce) {
    auto a = withPrompt(hostA, "moved");
    auto b = loaded(hostB);
    // The blob is hostA, sixteen bytes of 0xA1, so updates of the source's row fail and those of
    // other hosts pass.
    exec("CREATE TRIGGER refuse_a BEFORE UPDATE ON launch_forms WHEN "
         "new.host=X'A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1A1' BEGIN SELECT RAISE(ABORT, 'no'); END");
    a->edit([](CoreLaunchForm& f) { f.project = "/srv"; });
    settle();
    ASSERT_TRUE(a->saveFailure());

    move(a, b);
    EXPECT_EQ(b->state().error, a->state().error);
    // Equal exception pointers refer to one exception object, so this is the source's own failure
    // taken over, not a new one from a save by the destination.
    EXPECT_EQ(b->saveFailure(), a->saveFailure());
    EXPECT_FALSE(b->isSaving()) << "no save starts";
    EXPECT_EQ(b->state().form.prompt, "moved");
    EXPECT_TRUE(b->unsavedRecord());

    // A flush retries the source's saves first, and then the move goes through.
    exec("DROP TRIGGER refuse_a");
    run(b->flushSaves());
    EXPECT_EQ(storedPrompt(hostB), "moved");
    EXPECT_EQ(storedPrompt(hostA), "");
    EXPECT_EQ(activeForm(hostA).project, "/srv");
    EXPECT_FALSE(b->state().error);
}

TEST_F(PromptMovesTest, ChainedMovesEndWithThePromptStoredOnlyAtTheLastHost) {
    for (bool storedBetween : {true, false}) {
        // Each round has three hosts of its own: 1, 2 and 3 when the first move is stored in
        // between, 4, 5 and 6 when it isn't.
        const auto n = static_cast<std::uint8_t>(storedBetween ? 1 : 4);
        auto a = withPrompt(hostIdentity(n), "travels");
        auto b = loaded(hostIdentity(n + 1));
        auto c = loaded(hostIdentity(n + 2));
        move(a, b);
        if (storedBetween)
            settle();
        // Without the settle, `b` passes on a prompt it has only as an unsaved record, while the
        // row of `a` still holds it. The save at `c` then has both earlier hosts to account for.
        move(b, c);
        settle();
        EXPECT_EQ(storedPrompt(a->host()), "") << storedBetween;
        EXPECT_EQ(storedPrompt(b->host()), "") << storedBetween;
        EXPECT_EQ(storedPrompt(c->host()), "travels") << storedBetween;
        for (const auto& form : {a, b, c}) {
            EXPECT_FALSE(form->state().error) << storedBetween;
            EXPECT_FALSE(form->unsavedRecord()) << storedBetween;
            EXPECT_EQ(form->state().form, activeForm(form->host())) << storedBetween;
        }
    }
}

TEST_F(PromptMovesTest, APromptThatComesBackEndsStoredAtItsFirstHostAlone) {
    for (bool storedBetween : {true, false}) {
        const auto n = static_cast<std::uint8_t>(storedBetween ? 1 : 4);
        auto a = withPrompt(hostIdentity(n), "round trip");
        auto b = loaded(hostIdentity(n + 1));
        move(a, b);
        if (storedBetween)
            settle();
        auto back = b->makePromptMove(a->host());
        ASSERT_TRUE(back);
        // Until the first move is stored, the way back leads to the form it came from.
        EXPECT_EQ(back->returning.lock(), storedBetween ? nullptr : a);
        a->acceptPromptMove(*back, "round trip");
        settle();
        EXPECT_EQ(storedPrompt(a->host()), "round trip") << storedBetween;
        EXPECT_EQ(storedPrompt(b->host()), "") << storedBetween;
        for (const auto& form : {a, b}) {
            EXPECT_FALSE(form->state().error) << storedBetween;
            EXPECT_FALSE(form->unsavedRecord()) << storedBetween;
            EXPECT_EQ(form->state().form, activeForm(form->host())) << storedBetween;
        }
    }
}

TEST_F(PromptMovesTest, AMoveAfterARoundTripNotYetStoredFindsNoReturningFormAndClearsTheFirst) {
    // A's prompt goes to B and straight back to A before either move is stored: each form's
    // incoming move now comes from the other.
    auto a = withPrompt(hostA, "round trip");
    auto b = loaded(hostB);
    auto c = loaded(hostC);
    move(a, b);
    move(b, a);

    auto onward = a->makePromptMove(hostC);
    ASSERT_TRUE(onward);
    EXPECT_EQ(onward->returning.lock(), nullptr) << "no form of the third host came before";
    c->acceptPromptMove(*onward, "round trip");
    // A's row has held the prompt since withPrompt, so settling has to clear that row too and not
    // just the prompts the forms show.
    settle();
    EXPECT_EQ(storedPrompt(hostC), "round trip");
    EXPECT_EQ(storedPrompt(hostA), "");
    EXPECT_EQ(storedPrompt(hostB), "");
    for (const auto& form : {a, b, c}) {
        EXPECT_FALSE(form->state().error);
        EXPECT_FALSE(form->unsavedRecord());
        EXPECT_EQ(form->state().form, activeForm(form->host()));
    }
}

TEST_F(PromptMovesTest, AnEditTypedWhileTheMoveIsBeingStoredIsKeptAndSavedOnTopOfIt) {
    struct Case {
        const char* why;
        std::function<void(CoreLaunchForm&)> edit;
        std::string kept;
        std::string project;
    } cases[] = {
        {"the prompt edited", [](CoreLaunchForm& f) { f.prompt = "typed meanwhile"; },
         "typed meanwhile", ""},
        {"the project edited", [](CoreLaunchForm& f) { f.project = "/elsewhere"; }, "",
         "/elsewhere"},
    };
    for (const auto& c : cases) {
        const auto n = static_cast<std::uint8_t>(2 * (&c - cases) + 1);
        const CoreIdentity source = hostIdentity(n), destination = hostIdentity(n + 1);
        auto a = withPrompt(source, "moved");
        auto b = loaded(destination);
        {
            // The destination's transaction waits behind the held database; the source has
            // nothing left to flush, so the edit comes after the flush and before the store.
            auto release = holdDatabase();
            move(a, b);
            // This poll lets the save task run up to the held database; the one after the edit
            // gives the edit's own save a chance to start while the store still waits. Without
            // this one the edit would come before the source's flush.
            poll();
            a->edit(c.edit);
            poll();
            release.set_value();
        }
        settle();
        EXPECT_EQ(storedPrompt(destination), "moved") << c.why;
        EXPECT_EQ(b->state().form.prompt, "moved") << c.why;
        // Storing the move changes the source's row under the newer edit. No error here shows that
        // the edit is saved onto the cleared record and doesn't end in a draft conflict.
        EXPECT_FALSE(a->state().error) << c.why;
        EXPECT_FALSE(a->saveFailure()) << c.why;
        EXPECT_EQ(a->state().form.prompt, c.kept) << c.why;
        EXPECT_EQ(a->state().form.project, c.project) << c.why;
        EXPECT_FALSE(a->unsavedRecord()) << c.why;
        const CoreLaunchForm aStored = activeForm(source);
        EXPECT_EQ(aStored, a->state().form) << c.why;
        // The stamp of the stored move stays, so a later move from A is judged against it.
        EXPECT_EQ(aStored.lastPromptMove, active(destination).revision) << c.why;
    }
}

TEST_F(PromptMovesTest, AReturnPastADraftConflictStoresThePromptBackWithoutWaitingOnItself) {
    // B's prompt goes to A, whose stored form a rival changes, and straight back to B.
    auto b = withPrompt(hostB, "round trip");
    auto a = loaded(hostA);
    auto rival = loaded(hostA);
    auto toA = b->makePromptMove(hostA);
    ASSERT_TRUE(toA);
    // The rival's save gives A's row a revision that `a` has not seen, so storing the move to `a`
    // fails and the prompt stays unsaved there.
    rival->edit([](CoreLaunchForm& f) { f.project = "/rival"; });
    settle();
    a->acceptPromptMove(*toA, "round trip");
    settle();
    ASSERT_EQ(errorCaseOf<CoreDatabaseError>([&] { std::rethrow_exception(a->saveFailure()); }),
              CoreDatabaseErrorCase::draftConflict);

    auto back = a->makePromptMove(hostB);
    ASSERT_TRUE(back);
    // B is both the origin of the unfinished move and the destination of the new one. The rival
    // did not touch B's row, so the prompt can be stored there although the save at A failed.
    b->acceptPromptMove(*back, "round trip");
    settle();
    EXPECT_FALSE(b->saveFailure());
    EXPECT_EQ(storedPrompt(hostB), "round trip");
    EXPECT_EQ(storedPrompt(hostA), "");
    EXPECT_EQ(activeForm(hostA).project, "/rival");
    EXPECT_EQ(b->state().form, activeForm(hostB));
}

TEST_F(PromptMovesTest, MovesWhoseSourcesConflictInACircleEndWithAConflictInsteadOfWalkingOn) {
    // B's prompt goes to A and A's straight back to B while rivals change both stored forms:
    // each form's move now comes from the other, and both saves failed with a draft conflict.
    auto b = withPrompt(hostB, "circle");
    auto a = loaded(hostA);
    auto rivalA = loaded(hostA);
    auto rivalB = loaded(hostB);
    auto toA = b->makePromptMove(hostA);
    ASSERT_TRUE(toA);
    rivalA->edit([](CoreLaunchForm& f) { f.project = "/rival-a"; });
    settle();
    a->acceptPromptMove(*toA, "circle");
    settle();
    auto toB = a->makePromptMove(hostB);
    ASSERT_TRUE(toB);
    // Unlike in the test before, B's row changes as well, so the way back is stale too and neither
    // form can store its move.
    rivalB->edit([](CoreLaunchForm& f) { f.project = "/rival-b"; });
    settle();
    b->acceptPromptMove(*toB, "circle");
    settle();
    for (const auto& form : {a, b}) {
        ASSERT_EQ(
            errorCaseOf<CoreDatabaseError>([&] { std::rethrow_exception(form->saveFailure()); }),
            CoreDatabaseErrorCase::draftConflict);
    }

    // A third form takes the prompt from A: settling walks back through A and B and would come
    // round to A again; it stops there, with or without retrying their saves first.
    auto c = loaded(hostC);
    auto onward = a->makePromptMove(hostC);
    ASSERT_TRUE(onward);
    c->acceptPromptMove(*onward, "circle");
    settle();
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { std::rethrow_exception(c->saveFailure()); }),
              CoreDatabaseErrorCase::draftConflict);
    // settle() only waits and leaves the failure in saveFailure(); flushSaves tries the saves
    // again and throws the failure to its caller.
    EXPECT_EQ(errorCaseOf<CoreDatabaseError>([&] { run(c->flushSaves()); }),
              CoreDatabaseErrorCase::draftConflict);
    settle();
    EXPECT_EQ(storedPrompt(hostC), "");
    EXPECT_EQ(activeForm(hostA).project, "/rival-a");
    EXPECT_EQ(activeForm(hostB).project, "/rival-b");
    EXPECT_EQ(c->state().form.prompt, "circle");
    EXPECT_TRUE(c->unsavedRecord());
}

} // namespace
} // namespace pelko::test_support
