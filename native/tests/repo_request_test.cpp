// The bodies of the repository requests, byte for byte, and every refusal of their fields.
#include "native/testing/repo_reply_builder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/repo.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::repoFixtureTarget;

// Borrows the string's bytes: the pointer is good until the string is changed or destroyed.
const std::uint8_t* repoRequestBytes(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Borrows as well, so a temporary must go through Request::keep instead. The length is signed,
// which is why a row below can pass -1.
pelko_native_bytes nb(const std::string& text) {
    return {repoRequestBytes(text), static_cast<ptrdiff_t>(text.size())};
}

// Lower-case hex digits in the two lengths a commit's head may have. A revision must be 64 long,
// so kHead40 also serves as a bad revision and kRevision as a good long head.
const std::string kHead40(40, 'c');
const std::string kRevision(64, 'd');
// The JSON form of the fixtures' target, which a Request carries by default. Being a std::string,
// it can be joined to the plain literals on either side.
const std::string kTargetJson = R"("target":{"host":"11111111111111111111111111111111",)"
                                R"("session":"22222222222222222222222222222222",)"
                                R"("incarnation":"33333333333333333333333333333333"})";

// One call with every argument spelled out; the texts are kept alive by the request itself.
struct Request {
    // Declared before id, because members are initialized in order and id takes its pointer from
    // this string. A test that changes the text must set id and id_len again.
    std::string id_text = "req-7f2a";
    std::uint32_t op = PELKO_REPO_OP_STATUS;
    // When false, run passes a null target; with_step does the same for the step.
    bool with_target = true;
    pelko_target target = repoFixtureTarget();
    const std::uint8_t* id = repoRequestBytes(id_text);
    std::size_t id_len = 8;
    const std::uint8_t* command = nullptr;
    std::size_t command_len = 0;
    const std::uint8_t* path = nullptr;
    std::size_t path_len = 0;
    std::uint32_t port = 0;
    bool with_step = false;
    pelko_repo_ship_step step{};
    // Both sizes are above the 131,072-byte limit on a body, so with these defaults an overlong
    // body meets the limit and not the end of a buffer.
    std::size_t scratch_len = 262144;
    std::size_t out_cap = 163840;

    std::vector<std::string> texts; // owns what the step and the lists point at
    std::vector<pelko_native_bytes> reviewers, paths;

    // Room for every text a test keeps, so that texts never reallocates: that would move the
    // strings, and short ones may hold their bytes inside the object, leaving earlier pointers
    // dangling. The largest user, the commit with 501 paths, keeps 507: six from ship and its own
    // 501.
    Request() { texts.reserve(1024); }
    // A copy would have pointers into the texts of the request it was copied from.
    Request(const Request&) = delete;

    // Points at the stored copy, not at the argument, so literals and temporaries can be passed.
    // An empty text comes back with a non-null pointer and length 0, which the request tells apart
    // from an absent text, {nullptr, 0}.
    pelko_native_bytes keep(const std::string& text) {
        texts.push_back(text);
        return nb(texts.back());
    }
    void setPath(const std::string& text) {
        const pelko_native_bytes kept = keep(text);
        path = kept.data;
        path_len = usize(kept.length);
    }
    void setCommand(const std::string& text) {
        const pelko_native_bytes kept = keep(text);
        command = kept.data;
        command_len = usize(kept.length);
    }
    static std::size_t usize(ptrdiff_t n) { return static_cast<std::size_t>(n); }

    // Turns the request into a valid ship of the given action, with just the fields that action
    // needs. It resets the step, so it must be called before a test changes any step field.
    void ship(std::uint32_t action) {
        op = PELKO_REPO_OP_SHIP;
        with_step = true;
        setCommand("cmd-1");
        step = pelko_repo_ship_step{};
        step.action = action;
        // Set by name, so that nothing rests on what a zeroed method means.
        step.method = PELKO_REPO_MERGE_NONE;
        switch (action) {
        case PELKO_REPO_SHIP_COMMIT:
            // The blank line in the message makes the expected body show escaped line feeds.
            step.message = keep("Read the session list\n\nAnd its counts.");
            step.head = keep(kHead40);
            step.revision = keep(kRevision);
            setPaths({"src/a.cpp", "docs/b.md"});
            break;
        case PELKO_REPO_SHIP_PUSH:
            step.head = keep(kHead40);
            break;
        case PELKO_REPO_SHIP_PR_CREATE:
            step.title = keep("Read the session list");
            break;
        case PELKO_REPO_SHIP_PR_MERGE:
            step.method = PELKO_REPO_MERGE_SQUASH;
            break;
        // Rerunning the checks needs no field beyond the action and the command id.
        default:
            break;
        }
    }
    void setPaths(const std::vector<std::string>& list) {
        paths.clear();
        for (const auto& p : list)
            paths.push_back(keep(p));
        // Taken after the list is filled, since adding elements may move the array. The step
        // points into the vector itself, so a test can still alter an element in place.
        step.paths = paths.data();
        step.path_count = paths.size();
    }
    void setReviewers(const std::vector<std::string>& list) {
        reviewers.clear();
        for (const auto& r : list)
            reviewers.push_back(keep(r));
        // The pointer is taken last for the same reason as in setPaths.
        step.reviewers = reviewers.data();
        step.reviewer_count = reviewers.size();
    }

    // Makes the call with fresh buffers and checks what holds for every outcome: on a refusal,
    // written is 0 and the output is untouched; in either case the byte past out_cap is left
    // alone. Refusal and acceptance rows thus test more than the status.
    pelko_status run(std::string* json = nullptr, std::size_t* written_out = nullptr) {
        // The extra output byte is the guard checked below; the call is told of out_cap bytes
        // only.
        std::vector<std::uint8_t> scratch(scratch_len), out(out_cap + 1, 0xA5);
        // Not 0, so that a refusal is seen to set it.
        std::size_t written = 77;
        const pelko_status status = pelko_repo_request(
            op, with_target ? &target : nullptr, id, id_len, command, command_len, path, path_len,
            port, with_step ? &step : nullptr, scratch.empty() ? nullptr : scratch.data(),
            scratch_len, out.data(), out_cap, &written);
        if (status != PELKO_OK) {
            EXPECT_EQ(written, 0u);
            // Nothing reaches `out` on a refusal.
            for (std::size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ(out[i], 0xA5) << i;
        }
        if (json != nullptr && status == PELKO_OK)
            json->assign(reinterpret_cast<const char*>(out.data()), written);
        EXPECT_EQ(out[out_cap], 0xA5); // nothing past the capacity
        if (written_out != nullptr)
            *written_out = written;
        return status;
    }
    std::string json() {
        std::string text;
        // Not fatal: if the request is refused, an empty string goes back and the caller's
        // comparison fails too.
        EXPECT_EQ(run(&text), PELKO_OK);
        return text;
    }
};

TEST(RepoRequest, BodiesByteForByte) {
    {
        // The defaults make the smallest status request. Fields not given are left out of the
        // body, not written as null.
        Request r;
        EXPECT_EQ(r.json(), "{\"id\":\"req-7f2a\",\"op\":\"repo.status\"," + kTargetJson + "}");
    }
    {
        Request r;
        r.setPath("src/main.cpp");
        EXPECT_EQ(r.json(), "{\"id\":\"req-7f2a\",\"op\":\"repo.status\"," + kTargetJson +
                                ",\"path\":\"src/main.cpp\"}");
    }
    {
        Request r;
        r.op = PELKO_REPO_OP_FORGE;
        EXPECT_EQ(r.json(), "{\"id\":\"req-7f2a\",\"op\":\"repo.forge\"," + kTargetJson + "}");
    }
    {
        Request r;
        r.op = PELKO_REPO_OP_PORTS;
        // The ports request concerns the host and takes no target. Port 0 means that no port is
        // asked for, so the member is left out, while probe is written either way.
        r.with_target = false;
        EXPECT_EQ(r.json(), R"({"id":"req-7f2a","op":"host.ports","probe":true})");
        r.port = 8080;
        EXPECT_EQ(r.json(), R"({"id":"req-7f2a","op":"host.ports","port":8080,"probe":true})");
        r.port = 65535;
        EXPECT_EQ(r.json(), R"({"id":"req-7f2a","op":"host.ports","port":65535,"probe":true})");
    }
    {
        Request r;
        // The three flags are written even when false, whereas absent texts and lists are omitted.
        r.ship(PELKO_REPO_SHIP_PUSH);
        EXPECT_EQ(r.json(), "{\"id\":\"req-7f2a\",\"op\":\"repo.ship\"," + kTargetJson +
                                ",\"command_id\":\"cmd-1\",\"ship\":{\"action\":\"push\","
                                "\"force\":false,\"draft\":false,\"delete_branch\":false,"
                                "\"head\":\"" +
                                kHead40 + "\"}}");
    }
    {
        Request r;
        r.ship(PELKO_REPO_SHIP_COMMIT);
        // Confirm is set last but appears before head: the order in the body is fixed and doesn't
        // follow the order of setting.
        r.step.confirm = r.keep("Commit anyway");
        EXPECT_EQ(r.json(),
                  "{\"id\":\"req-7f2a\",\"op\":\"repo.ship\"," + kTargetJson +
                      ",\"command_id\":\"cmd-1\",\"ship\":{\"action\":\"commit\","
                      "\"message\":\"Read the session list\\n\\nAnd its counts.\",\"force\":false,"
                      "\"draft\":false,\"delete_branch\":false,\"confirm\":\"Commit anyway\","
                      "\"head\":\"" +
                      kHead40 + "\",\"revision\":\"" + kRevision +
                      "\",\"paths\":[\"src/a.cpp\",\"docs/b.md\"]}}");
    }
    {
        // Every member of a pull request, in the order of the ship object.
        Request r;
        r.ship(PELKO_REPO_SHIP_PR_CREATE);
        // An empty body is present, not absent, and is written as "body":"".
        r.step.body = r.keep("");
        r.setReviewers({"alice", "team/core-2"});
        // Any value but 0 counts as true, so 7 must come out as true and not as a number.
        r.step.draft = 7;
        r.step.base = r.keep("main");
        EXPECT_EQ(r.json(), "{\"id\":\"req-7f2a\",\"op\":\"repo.ship\"," + kTargetJson +
                                ",\"command_id\":\"cmd-1\",\"ship\":{\"action\":\"pr_create\","
                                "\"force\":false,\"title\":\"Read the session list\",\"body\":\"\","
                                "\"reviewers\":[\"alice\",\"team/core-2\"],\"draft\":true,"
                                "\"base\":\"main\",\"delete_branch\":false}}");
    }
    {
        Request r;
        r.ship(PELKO_REPO_SHIP_PR_MERGE);
        // Replaces the squash that ship chose.
        r.step.method = PELKO_REPO_MERGE_REBASE;
        r.step.delete_branch = 1;
        EXPECT_EQ(r.json(), "{\"id\":\"req-7f2a\",\"op\":\"repo.ship\"," + kTargetJson +
                                ",\"command_id\":\"cmd-1\",\"ship\":{\"action\":\"pr_merge\","
                                "\"force\":false,\"draft\":false,\"method\":\"rebase\","
                                "\"delete_branch\":true}}");
    }
    {
        Request r;
        r.ship(PELKO_REPO_SHIP_CHECKS_RERUN);
        EXPECT_EQ(r.json(), "{\"id\":\"req-7f2a\",\"op\":\"repo.ship\"," + kTargetJson +
                                ",\"command_id\":\"cmd-1\",\"ship\":{\"action\":\"checks_rerun\","
                                "\"force\":false,\"draft\":false,\"delete_branch\":false}}");
    }
}

TEST(RepoRequest, TextsAreEscaped) {
    Request r;
    r.ship(PELKO_REPO_SHIP_COMMIT);
    // Quotation mark, backslash, tab, carriage return and line feed are escaped; 0x7F, the two
    // UTF-8 bytes of the accented letter and the slash go through unchanged.
    r.step.message = r.keep("say \"hi\" \\ \t\r\n\x7f caf\xc3\xa9 / end");
    const std::string json = r.json();
    // The raw literal holds the backslashes as they stand in the JSON, and the ordinary one after
    // it holds the real bytes 0x7F, 0xC3 and 0xA9.
    EXPECT_NE(json.find(R"("message":"say \"hi\" \\ \t\r\n)"
                        "\x7f caf\xc3\xa9 / end\""),
              std::string::npos)
        << json;
}

// One change to a valid request per row; each must be refused with status 1.
TEST(RepoRequest, Refusals) {
    using Change = void (*)(Request&);
    // The changes capture nothing, so they convert to plain function pointers. Rows for ship call
    // ship first and then spoil one thing, which leaves the rest of the request valid.
    const struct {
        const char* name;
        Change change;
    } rows[] = {
        {"op above 3", [](Request& r) { r.op = 4; }},
        {"host.ports with a target", [](Request& r) { r.op = PELKO_REPO_OP_PORTS; }},
        {"repo.status without a target", [](Request& r) { r.with_target = false; }},
        {"repo.forge without a target",
         [](Request& r) {
             r.op = PELKO_REPO_OP_FORGE;
             r.with_target = false;
         }},
        {"a port with repo.status", [](Request& r) { r.port = 8080; }},
        {"port above 65535",
         [](Request& r) {
             r.op = PELKO_REPO_OP_PORTS;
             r.with_target = false;
             // One past the largest port. Cut to 16 bits it would become 0, which means no port,
             // so it has to be refused and not shortened.
             r.port = 65536;
         }},
        {"path with repo.forge",
         [](Request& r) {
             r.op = PELKO_REPO_OP_FORGE;
             // A good path, so the refusal is about the operation: forge takes none.
             r.setPath("src/a");
         }},
        {"empty path", [](Request& r) { r.setPath(""); }},
        {"path .", [](Request& r) { r.setPath("."); }},
        {"path with ..", [](Request& r) { r.setPath("a/../b"); }},
        {"path with a . component", [](Request& r) { r.setPath("a/./b"); }},
        {"path beginning with /", [](Request& r) { r.setPath("/etc/passwd"); }},
        {"path ending with /", [](Request& r) { r.setPath("src/"); }},
        {"path with //", [](Request& r) { r.setPath("src//a"); }},
        {"null path with a length",
         [](Request& r) {
             r.path = nullptr;
             r.path_len = 3;
         }},
        {"absent request id",
         [](Request& r) {
             r.id = nullptr;
             r.id_len = 0;
         }},
        {"null request id with a length", [](Request& r) { r.id = nullptr; }},
        {"request id of 65 characters",
         [](Request& r) {
             r.id_text = std::string(65, 'a');
             // The longer text may have moved the string's bytes, so the pointer is taken again.
             r.id = repoRequestBytes(r.id_text);
             r.id_len = 65;
         }},
        {"request id holding .",
         [](Request& r) {
             r.id_text = "req.1";
             r.id = repoRequestBytes(r.id_text);
             r.id_len = 5;
         }},
        {"ship without a step",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             // The command id stays, so the step is the one thing missing.
             r.with_step = false;
         }},
        {"ship without a command id",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.command = nullptr;
             r.command_len = 0;
         }},
        {"command id with repo.status", [](Request& r) { r.setCommand("cmd-1"); }},
        {"step with repo.status",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             // Ship changed the operation, so it is set back and the command id removed; the step
             // is then all that doesn't belong.
             r.op = PELKO_REPO_OP_STATUS;
             r.command = nullptr;
             r.command_len = 0;
         }},
        {"command id with a space",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.setCommand("cmd 1");
         }},
        {"action 5",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             // The step is otherwise a good push, so the unknown action is what fails.
             r.step.action = 5;
         }},
        {"push with an empty head",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             // A push must name the head it sends. The same empty text is accepted for a commit in
             // Acceptances.
             r.step.head = r.keep("");
         }},
        {"push without a head",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.head = {nullptr, 0};
         }},
        {"head of 40 upper-case digits",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.head = r.keep(std::string(40, 'C'));
         }},
        {"head of 41 digits",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             // A head has 40 or 64 digits and nothing between.
             r.step.head = r.keep(std::string(41, 'c'));
         }},
        {"head with a merge",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_MERGE);
             r.step.head = r.keep(kHead40);
         }},
        {"commit revision of 40 digits",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // A good head but not a good revision, which must have 64 digits.
             r.step.revision = r.keep(kHead40);
         }},
        {"commit without a revision",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             r.step.revision = {nullptr, 0};
         }},
        {"revision with a push",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.revision = r.keep(kRevision);
         }},
        {"commit without a message",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             r.step.message = {nullptr, 0};
         }},
        {"commit message of blanks",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // Not empty, yet nothing but white space, which counts as no message.
             r.step.message = r.keep(" \n\t\r");
         }},
        {"commit message of 8193 bytes",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // One byte over the limit; Acceptances has the 8192 that still pass.
             r.step.message = r.keep(std::string(8193, 'm'));
         }},
        {"commit message with a zero byte",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // The length is given because a literal alone would end at the zero byte and leave
             // "a", a good message.
             r.step.message = r.keep(std::string("a\0b", 3));
         }},
        {"commit message with an escape byte",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // Tab, line feed and carriage return are allowed in a message, but not this control
             // byte.
             r.step.message = r.keep("a\x1b[31m");
         }},
        {"commit message not UTF-8",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // 0xE9 opens a three-byte UTF-8 sequence, and nothing follows it.
             r.step.message = r.keep("caf\xe9");
         }},
        {"message with a push",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.message = r.keep("text");
         }},
        {"commit without paths",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // Leaves the pointer and count of an empty list; a commit must name at least one
             // path.
             r.setPaths({});
         }},
        {"commit with 501 paths",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             std::vector<std::string> many;
             for (int i = 0; i < 501; ++i)
                 many.push_back("f" + std::to_string(i));
             // Takes the place of the two paths set by ship, so the count is 501, one over the
             // limit.
             r.setPaths(many);
         }},
        {"commit path ..",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // The bad path comes second, so checking the first element alone would not do.
             r.setPaths({"a", ".."});
         }},
        {"commit path empty",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             r.setPaths({"a", ""});
         }},
        {"commit path element null with a length",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // Changes the second path in place; step.paths points at this same vector, so the
             // call sees it.
             r.paths[1] = {nullptr, 2};
         }},
        {"paths listed with a null pointer",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // The count is still 2, so the call must refuse before it reads the list.
             r.step.paths = nullptr;
         }},
        {"paths with a push",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.setPaths({"a"});
         }},
        {"force on a commit",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // Force is for a push, where Acceptances has it pass.
             r.step.force = 1;
         }},
        {"draft on a push",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.draft = 1;
         }},
        {"delete_branch on a pull request",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // Belongs to a merge; pull request creation must leave it 0.
             r.step.delete_branch = 1;
         }},
        {"pull request without a title",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.title = {nullptr, 0};
         }},
        {"title of spaces",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.title = r.keep("   ");
         }},
        {"title with a line feed",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // A title is one line. A tab in it is accepted, unlike in this row the line feed.
             r.step.title = r.keep("one\ntwo");
         }},
        {"title of 257 bytes",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.title = r.keep(std::string(257, 't'));
         }},
        {"title with a push",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.title = r.keep("t");
         }},
        {"body of 65537 bytes",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.body = r.keep(std::string(65537, 'b'));
         }},
        {"body with a merge",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_MERGE);
             r.step.body = r.keep("b");
         }},
        {"reviewer beginning with -",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // A hyphen is allowed later in a name, as in "team/core-2", but not at its start.
             r.setReviewers({"-alice"});
         }},
        {"reviewer with a space",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.setReviewers({"al ice"});
         }},
        {"reviewer empty",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.setReviewers({""});
         }},
        {"reviewer of 101 bytes",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.setReviewers({std::string(101, 'r')});
         }},
        {"16 reviewers",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // One over the limit of 15. Repeating a name is no fault in itself, as Acceptances
             // does the same with 15.
             r.setReviewers(std::vector<std::string>(16, "alice"));
         }},
        {"reviewers with a merge",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_MERGE);
             r.setReviewers({"alice"});
         }},
        {"base ending in .lock",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // Git does not allow a branch name to end in .lock.
             r.step.base = r.keep("main.lock");
         }},
        {"base with a push",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.base = r.keep("main");
         }},
        {"merge without a method",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_MERGE);
             // Takes away the squash set by ship, as a merge has to name its method.
             r.step.method = PELKO_REPO_MERGE_NONE;
         }},
        {"pull request creation with a method",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.method = PELKO_REPO_MERGE_MERGE;
         }},
        {"method 3",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_MERGE);
             // With the next row, tries the method on both sides of its range; the field is
             // signed, so a negative value reaches the check as such.
             r.step.method = 3;
         }},
        {"method -2",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_MERGE);
             r.step.method = -2;
         }},
        {"confirm empty",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             // Confirm may be absent but not empty, unlike the body, which may be "".
             r.step.confirm = r.keep("");
         }},
        {"confirm of 65 bytes",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.confirm = r.keep(std::string(65, 'c'));
         }},
        {"confirm with a line feed",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             r.step.confirm = r.keep("yes\n");
         }},
        {"a step text null with a length",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.body = {nullptr, 4};
         }},
        {"a step text with a negative length",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // The pointer is good and the length is at fault. Turned into an unsigned size, -1
             // would be enormous, so the sign has to be checked first.
             r.step.body = {repoRequestBytes(r.id_text), -1};
         }},
        {"scratch too small for the lists",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // Too little room for the lists is a bad argument, whereas scratch that runs out
             // while the text is written gives OUTPUT_TOO_SMALL, as in Limits.
             r.scratch_len = 16;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new request for each row, so no change carries over to the next.
        Request r;
        row.change(r);
        EXPECT_EQ(r.run(), PELKO_BAD_ARGUMENT);
    }
}

// What the refusals above must not catch.
TEST(RepoRequest, Acceptances) {
    using Change = void (*)(Request&);
    // Many rows sit just inside a limit whose other side is in Refusals, such as 500 paths against
    // 501 or 64 id characters against 65. Moving a limit means changing both tables.
    const struct {
        const char* name;
        Change change;
    } rows[] = {
        {"two-component path", [](Request& r) { r.setPath("src/main.cpp"); }},
        {"hidden-file path", [](Request& r) { r.setPath(".github/workflows/ci.yml"); }},
        {"UUID request id",
         [](Request& r) {
             r.id_text = "6f1c2a8e-4b7d-4e2a-9c3f-0d5e6a7b8c9d";
             r.id = repoRequestBytes(r.id_text);
             // The UUID's 32 digits and 4 hyphens.
             r.id_len = 36;
         }},
        {"request id of 64 characters",
         [](Request& r) {
             // Upper-case letters are fine in a request id, though not in a head.
             r.id_text = std::string(64, 'A');
             r.id = repoRequestBytes(r.id_text);
             r.id_len = 64;
         }},
        {"commit with an empty head",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             // A commit may give an empty head, but a push may not.
             r.step.head = r.keep("");
         }},
        {"commit head of 64 digits",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             r.step.head = r.keep(kRevision);
         }},
        {"commit with 500 paths",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             std::vector<std::string> many;
             for (int i = 0; i < 500; ++i)
                 many.push_back("src/f" + std::to_string(i));
             // These 500 paths also have to fit the default scratch and output.
             r.setPaths(many);
         }},
        {"commit with confirm",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             r.step.confirm = r.keep("Commit anyway");
         }},
        {"merge with confirm",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_MERGE);
             r.step.confirm = r.keep("Merge it");
         }},
        {"checks rerun with confirm",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_CHECKS_RERUN);
             r.step.confirm = r.keep("Again");
         }},
        {"push with force",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PUSH);
             // The flag refused on a commit is allowed here.
             r.step.force = 1;
         }},
        {"message with a line feed and a tab",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             r.step.message = r.keep("subject\n\n\tbody\r\n");
         }},
        {"message of 8192 bytes",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_COMMIT);
             r.step.message = r.keep(std::string(8192, 'm'));
         }},
        {"title with 0x7F and accents",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // 0x7F passes, although the escape byte is refused in a message.
             r.step.title = r.keep("Caf\xc3\xa9\x7f");
         }},
        {"title with a tab",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.title = r.keep("a\tb");
         }},
        {"body of 65536 bytes",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // The same size as in Limits, but each letter is written as one byte, so the body
             // stays within the output limit.
             r.step.body = r.keep(std::string(65536, 'b'));
         }},
        {"15 reviewers of letters, digits, - and /",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.setReviewers(std::vector<std::string>(15, "org/team-2"));
         }},
        {"reviewers listed as null with count 0",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             // A null list is fine when its count is 0; in Refusals the null paths come with a
             // count of 2.
             r.step.reviewers = nullptr;
             r.step.reviewer_count = 0;
         }},
        {"pull request as a draft",
         [](Request& r) {
             r.ship(PELKO_REPO_SHIP_PR_CREATE);
             r.step.draft = 1;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Request r;
        row.change(r);
        EXPECT_EQ(r.run(), PELKO_OK);
    }
}

TEST(RepoRequest, ListElementNullWithoutLengthIsEmptyText) {
    // The empty element then fails the path rule, but a reviewer list shows it is read as "".
    Request r;
    r.ship(PELKO_REPO_SHIP_PR_CREATE);
    r.setReviewers({"alice"});
    // Changed in place, which the step sees because it points into this vector; the count stays 1.
    r.reviewers[0] = {nullptr, 0};
    EXPECT_EQ(r.run(), PELKO_BAD_ARGUMENT);
}

TEST(RepoRequest, Limits) {
    // A body of 64 KiB of quotation marks, each written as two bytes, passes 131,072 bytes.
    Request big;
    big.ship(PELKO_REPO_SHIP_PR_CREATE);
    // 65,536 marks at two bytes each are already 131,072, and the rest of the JSON takes the body
    // over. The text itself is of an allowed length, so it passes the field checks and fails only
    // once written out.
    big.step.body = big.keep(std::string(65536, '"'));
    EXPECT_EQ(big.run(), PELKO_OVER_LIMIT);

    // The same with a scratch too small for the text: the scratch runs out first.
    Request cramped;
    cramped.ship(PELKO_REPO_SHIP_PR_CREATE);
    cramped.step.body = cramped.keep(std::string(65536, '"'));
    cramped.scratch_len = 4096;
    EXPECT_EQ(cramped.run(), PELKO_OUTPUT_TOO_SMALL);

    // An output one byte short, then exactly long enough.
    Request r;
    r.ship(PELKO_REPO_SHIP_COMMIT);
    // Run once with the default capacity to learn the exact length.
    const std::string json = r.json();
    r.out_cap = json.size() - 1;
    // Not 0, so that the 0 below is seen to come from the call.
    std::size_t written = 1;
    EXPECT_EQ(r.run(nullptr, &written), PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(written, 0u);
    // No room for a terminating zero is needed: the length of the text is enough, and run's guard
    // byte shows that nothing is written after it.
    r.out_cap = json.size();
    std::string exact;
    EXPECT_EQ(r.run(&exact), PELKO_OK);
    EXPECT_EQ(exact, json);
}

TEST(RepoRequest, Arguments) {
    // Calls the function directly, because Request::run always gives a good written pointer and
    // buffers that lie apart.
    std::vector<std::uint8_t> scratch(4096), out(4096);
    const pelko_target target = repoFixtureTarget();
    const std::string id = "req-1";
    std::size_t written = 5;
    EXPECT_EQ(pelko_repo_request(PELKO_REPO_OP_STATUS, &target, repoRequestBytes(id), id.size(),
                                 nullptr, 0, nullptr, 0, 0, nullptr, scratch.data(), scratch.size(),
                                 out.data(), out.size(), nullptr),
              PELKO_BAD_ARGUMENT);
    // Output inside the scratch.
    EXPECT_EQ(pelko_repo_request(PELKO_REPO_OP_STATUS, &target, repoRequestBytes(id), id.size(),
                                 nullptr, 0, nullptr, 0, 0, nullptr, scratch.data(), scratch.size(),
                                 scratch.data() + 100, 100, &written),
              PELKO_BAD_ARGUMENT);
    // Written is cleared on this refusal too; it started at 5.
    EXPECT_EQ(written, 0u);
    // A request id lying in the scratch.
    std::memcpy(scratch.data(), id.data(), id.size());
    // The id was copied in first, so its bytes are good and the overlap is what gets it refused.
    EXPECT_EQ(pelko_repo_request(PELKO_REPO_OP_STATUS, &target, scratch.data(), id.size(), nullptr,
                                 0, nullptr, 0, 0, nullptr, scratch.data(), scratch.size(),
                                 out.data(), out.size(), &written),
              PELKO_BAD_ARGUMENT);
    // A null scratch with a length, and a wrapping output.
    EXPECT_EQ(pelko_repo_request(PELKO_REPO_OP_STATUS, &target, repoRequestBytes(id), id.size(),
                                 nullptr, 0, nullptr, 0, 0, nullptr, nullptr, 10, out.data(),
                                 out.size(), &written),
              PELKO_BAD_ARGUMENT);
    // With this length the end of the output would lie past the end of the address space, so a
    // plain comparison of start and end could not be relied on.
    EXPECT_EQ(pelko_repo_request(PELKO_REPO_OP_STATUS, &target, repoRequestBytes(id), id.size(),
                                 nullptr, 0, nullptr, 0, 0, nullptr, scratch.data(), scratch.size(),
                                 out.data(), SIZE_MAX, &written),
              PELKO_BAD_ARGUMENT);
    // No scratch at all leaves no room for the text.
    EXPECT_EQ(pelko_repo_request(PELKO_REPO_OP_STATUS, &target, repoRequestBytes(id), id.size(),
                                 nullptr, 0, nullptr, 0, 0, nullptr, nullptr, 0, out.data(),
                                 out.size(), &written),
              PELKO_OUTPUT_TOO_SMALL);
}

} // namespace
