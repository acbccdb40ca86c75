/*
 * Exercises adding a project file reference to a session's draft, by appending and by inserting at
 * a cursor, against a fake host that serves src/a.txt. A test saves a draft through the
 * controller, runs an operation of CoreSessionReferences, then checks the draft, the error line
 * and often the project.read requests the host saw. Where something must happen in mid-read, the
 * operation is started with begin() under a delayed answer: the test waits for the host to see the
 * read, acts, and runs on until the result slot fills.
 */
#include "core-client/host_facade/core_error_words.h"
#include "core-client/local_client/testing/fake_project.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/session_controller/core_session_references.h"
#include "core-client/session_controller/tests/controller_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

namespace asio = boost::asio;

// The path and revision must agree with shown(), and the text must stay ASCII, because the cursor
// test takes its byte count as its UTF-16 length.
const std::string kReference =
    R"(Project file reference: {"project_file":"src/a.txt","observed_revision":"rev-1"})";

const CoreSessionTarget kOther{CoreIdentity::fromHex(std::string(32, 'a')),
                               CoreIdentity::fromHex(std::string(32, 'd')),
                               CoreIdentity::fromHex(std::string(32, 'c'))};

// Built through the same mapping the error line is compared with, so a change of wording needs no
// change here.
std::string wrongResponseWords() {
    return CoreErrorWords::words(std::make_exception_ptr(LocalCoreError::wrongResponse()));
}

class SessionReferencesTest : public ControllerFixture {
  protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        project_.files["src/a.txt"] = "abc";
        project_.serve(host_);
    }

    // The window of src/a.txt a browser of the followed session shows.
    static CoreProjectPreview shown(const CoreSessionTarget& at = kFollowed) {
        return {at, "src/a.txt", "rev-1", 3, 0, std::nullopt, false, "abc"};
    }
    // The controller with `text` as its saved draft.
    Controller& drafted(const std::string& text) {
        // The draft is flushed before it is handed over, so a test starts with the same text in
        // the controller and in the store.
        auto& controller = openWithDraft();
        controller.edit(text);
        flushDraft();
        return controller;
    }
    // The count is never reset within a test, so in a loop a read made by one row also fails the
    // rows after it.
    std::size_t reads() const { return host_.requestsOf("project.read").size(); }

    // Starts an operation on the main executor; its result lands in the returned slot.
    template <class T, class Operation>
    std::shared_ptr<std::optional<T>> begin(Operation operation) {
        // Shared by the coroutine and the test, so neither can outlive the slot. The outer
        // optional says whether the operation has finished: for begin<bool>, has_value() means
        // done and ** gives the answer.
        auto result = std::make_shared<std::optional<T>>();
        // The lambda captures nothing. Operation and slot are passed as parameters, which the
        // coroutine frame keeps; captures would live in the closure, which is gone once begin()
        // returns.
        auto body = [](Operation operation,
                       std::shared_ptr<std::optional<T>> out) -> async::Awaitable<void> {
            *out = co_await operation();
        };
        // With detached an exception from the operation is dropped and the slot stays empty, so
        // has_value() must be asserted before the result is read.
        asio::co_spawn(io_, body(std::move(operation), result), asio::detached);
        return result;
    }
    // Holds the host's answer to each read for a while, so the test can act meanwhile.
    void answerLate(std::function<FakeHost::Action(const FakeHost::Request&)> answer) {
        // The answer is worked out when the request arrives and only its delivery waits the 300
        // ms, so what the test does meanwhile cannot alter it.
        host_.on("project.read", [answer](const FakeHost::Request& r) {
            return delayed(answer(r), std::chrono::milliseconds(300));
        });
    }

    // Answers each read as the project does, with `change` made to the reply.
    void answerChanged(std::function<void(boost::json::object&)> change) {
        // The handler owns a copy of the project: files changed in project_ after this call are
        // not seen by it.
        host_.on("project.read", [project = project_, change](const FakeHost::Request& r) {
            FakeHost::Action answer = project.read(r);
            // The project's own reply is decoded and altered, so it differs from a good one only
            // in the fields a test changes. This needs a read that succeeds, since the reply body
            // is used unchecked.
            auto body =
                json::parse(std::string(answer.reply->body.begin(), answer.reply->body.end()))
                    .as_object();
            change(body);
            return FakeHost::ok(r, std::move(body));
        });
    }

    FakeProject project_;
};

TEST_F(SessionReferencesTest, AReferenceGoesAtTheEndOfTheDraftAndIsSaved) {
    auto& controller = drafted("Look at");
    ASSERT_TRUE(CoreSessionReferences::canReferenceProjectFile(controller));
    EXPECT_TRUE(
        run([&] { return CoreSessionReferences::appendProjectReference(controller, shown()); }));
    EXPECT_EQ(controller.state().draft->text, "Look at\n\n" + kReference);
    // No flush is asked for in between: the append has to see its own save through before it
    // returns true.
    EXPECT_EQ(storedDraft().text, controller.state().draft->text);
    EXPECT_FALSE(controller.state().error);

    boost::json::object sent = host_.last("project.read").body;
    // The id is left out and the rest compared whole, so an extra field fails as surely as a
    // missing one.
    sent.erase("id");
    EXPECT_EQ(sent, (boost::json::object{{"op", "project.read"},
                                         {"target", FakeHost::target("b", "c")},
                                         {"path", "src/a.txt"},
                                         {"revision", "rev-1"}}));
}

// Each row spoils one condition after a good draft is saved, and both operations must then refuse
// before any read, without an error line.
TEST_F(SessionReferencesTest, NothingIsSentWhenAReferenceMayNotBeTakenNow) {
    const struct {
        const char* name;
        std::function<void(Controller&)> make;
        CoreSessionTarget previewed;
    } rows[] = {
        {"another session's preview", [](Controller&) {}, kOther},
        {"offline", [](Controller& c) { c.setLink(CoreHostLink::offline()); }, kFollowed},
        {"connecting", [](Controller& c) { c.setLink(CoreHostLink::connecting()); }, kFollowed},
        {"no control", [this](Controller&) { show(&Controller::State::canControl, false); },
         kFollowed},
        {"a held draft", [this](Controller& c) { show(&Controller::State::held, c.state().draft); },
         kFollowed},
        {"a draft over 1,048,576 bytes", [](Controller& c) { c.edit(std::string(1'048'577, 'x')); },
         kFollowed},
        {"no draft",
         [this](Controller&) { show(&Controller::State::draft, std::optional<Snapshot>()); },
         kFollowed},
    };
    for (const auto& row : rows) {
        auto& controller = drafted("Look at");
        row.make(controller);
        // Taken after the row's change, because some rows replace or remove the draft themselves.
        const auto before = controller.state().draft;
        EXPECT_FALSE(run([&] {
            return CoreSessionReferences::appendProjectReference(controller, shown(row.previewed));
        })) << row.name;
        EXPECT_FALSE(run([&] {
            return CoreSessionReferences::insertProjectReference(controller, shown(row.previewed),
                                                                 "Look at", 0);
        })) << row.name;
        EXPECT_EQ(reads(), 0u) << row.name;
        EXPECT_EQ(controller.state().draft, before) << row.name;
        EXPECT_FALSE(controller.state().error) << row.name;
        run([&] { return controller.draftWriter()->retire(); });
    }
    // A draft of exactly the limit may still take one.
    auto& controller = drafted(std::string(1'048'576, 'x'));
    // The limit is inclusive: 1,048,576 bytes pass here, while the table's 1,048,577 are refused.
    // Only the question is asked, no reference is appended.
    EXPECT_TRUE(CoreSessionReferences::canReferenceProjectFile(controller));
}

TEST_F(SessionReferencesTest, TypingMeanwhileKeepsWhatWasTyped) {
    auto& controller = drafted("Look at");
    answerLate([project = project_](const FakeHost::Request& r) { return project.read(r); });
    // The preview is held by value, so it lives in the coroutine's copy of the closure until the
    // operation ends.
    auto appended = begin<bool>([&controller, preview = shown()] {
        return CoreSessionReferences::appendProjectReference(controller, preview);
    });
    // Waiting for the request puts the edit between the question and its answer; an earlier edit
    // would simply be the draft the operation starts from.
    runUntil([&] { return reads() == 1; });
    controller.edit("Look at this");
    runUntil([&] { return appended->has_value(); });
    ASSERT_TRUE(appended->has_value());
    // A draft that changed meanwhile gives false but no error line: the typed text wins and
    // nothing has failed.
    EXPECT_FALSE(**appended);
    EXPECT_EQ(controller.state().draft->text, "Look at this");
    EXPECT_FALSE(controller.state().error);
}

TEST_F(SessionReferencesTest, AReplyNoReferenceCanBeComposedFromShowsTheWrongResponse) {
    auto& controller = drafted("Look at");
    // The reply is a success in form, but names src/b.txt where src/a.txt was asked for.
    answerChanged([](boost::json::object& body) { body["path"] = "src/b.txt"; });
    const auto before = controller.state().draft;
    EXPECT_FALSE(
        run([&] { return CoreSessionReferences::appendProjectReference(controller, shown()); }));
    EXPECT_EQ(controller.state().error, wrongResponseWords());
    EXPECT_EQ(controller.state().draft, before);
}

TEST_F(SessionReferencesTest, ABinaryFileLeavesTheDraftAndShowsTheWrongResponse) {
    auto& controller = drafted("Look at");
    answerChanged([](boost::json::object& body) {
        body["binary"] = true;
        body["text"] = "";
    });
    const auto before = controller.state().draft;
    EXPECT_FALSE(
        run([&] { return CoreSessionReferences::appendProjectReference(controller, shown()); }));
    EXPECT_EQ(controller.state().error, wrongResponseWords());
    EXPECT_EQ(controller.state().draft, before);

    // Cleared so that the check after the insert cannot pass on the error the append left behind.
    controller.dismissError();
    EXPECT_FALSE(run([&] {
        // Cursor 7 is the end of "Look at", a valid place, so only the binary reply can cause the
        // refusal.
        return CoreSessionReferences::insertProjectReference(controller, shown(), "Look at", 7);
    }));
    EXPECT_EQ(controller.state().error, wrongResponseWords());
    EXPECT_EQ(controller.state().draft, before);
    EXPECT_EQ(storedDraft().text, "Look at");
    EXPECT_EQ(reads(), 2u);
}

TEST_F(SessionReferencesTest, AFailureAfterTheReleaseShowsNothing) {
    auto& controller = drafted("Look at");
    answerLate([](const FakeHost::Request& r) { return FakeHost::refuse(r, "NotFound"); });
    auto appended = begin<bool>([&controller, preview = shown()] {
        return CoreSessionReferences::appendProjectReference(controller, preview);
    });
    runUntil([&] { return reads() == 1; });
    // The release comes while the refusal is still held back, so the failure reaches a controller
    // that is no longer presented.
    run([&] { return controller.releasePresentation(); });
    runUntil([&] { return appended->has_value(); });
    ASSERT_TRUE(appended->has_value());
    EXPECT_FALSE(**appended);
    EXPECT_FALSE(controller.state().error);

    // The same failure while presented is shown.
    auto& presented = drafted("Look at");
    host_.on("project.read",
             [](const FakeHost::Request& r) { return FakeHost::refuse(r, "NotFound"); });
    EXPECT_FALSE(
        run([&] { return CoreSessionReferences::appendProjectReference(presented, shown()); }));
    EXPECT_TRUE(presented.state().error);
}

TEST_F(SessionReferencesTest, ACursorCountsUtf16UnitsAndMayNotSplitACharacter) {
    const std::string grin = "\xF0\x9F\x98\x80"; // U+1F600, two UTF-16 units
    auto& controller = drafted(grin + "rest");
    const auto units = static_cast<std::int64_t>(kReference.size()); // all ASCII

    // Cursor 1 falls between the two UTF-16 halves of the character, so there is no place in the
    // text to insert at.
    const auto inside = run([&] {
        return CoreSessionReferences::insertProjectReference(controller, shown(), grin + "rest", 1);
    });
    EXPECT_FALSE(inside);
    EXPECT_EQ(controller.state().error, wrongResponseWords());
    EXPECT_EQ(controller.state().draft->text, grin + "rest");

    controller.dismissError();
    const auto after = run([&] {
        return CoreSessionReferences::insertProjectReference(controller, shown(), grin + "rest", 2);
    });
    // The returned cursor stands just behind the reference, before the following space: 2 units
    // for the character, 1 for the space added, then the reference.
    EXPECT_EQ(after, 3 + units);
    EXPECT_EQ(controller.state().draft->text, grin + " " + kReference + " rest");
    EXPECT_FALSE(controller.state().error);
}

TEST_F(SessionReferencesTest, ADraftWhoseSaveFailsStaysWithTheErrorLine) {
    auto& controller = drafted("Look at");
    writes_.failures = 2; // the save and the flush's one retry
    EXPECT_FALSE(
        run([&] { return CoreSessionReferences::appendProjectReference(controller, shown()); }));
    // False does not mean an untouched draft here: the reference is already in the text when the
    // save fails, and it is not taken back.
    EXPECT_EQ(controller.state().draft->text, "Look at\n\n" + kReference);
    EXPECT_TRUE(controller.state().error);
}

} // namespace
} // namespace pelko::test_support
