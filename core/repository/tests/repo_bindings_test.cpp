// The repository bindings: request bodies through the native encoder, replies through the native
// readers into the engine's records, and the errors both give.
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"
#include "core/repository/repo_bindings.h"
#include "native/testing/repo_reply_builder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>

namespace {

// Live heap blocks and large blocks handed out, to show each call frees what it took.
std::atomic<long> liveBlocks{0};
std::atomic<long> largeBlocks{0};

} // namespace

// Replaces the global allocator for the whole test binary, so blocks taken inside the bindings are
// counted as well as those of the tests. Only the differences between two readings mean something,
// as the test framework allocates too.
void* operator new(std::size_t size) {
    // Large means at least the reader's scratch size, so a read that takes its scratch from the
    // heap adds one here.
    if (size >= pelko::CoreRepoBindings::kReaderScratchSize)
        ++largeBlocks;
    // malloc may answer null for zero bytes, which the check below would take for running out of
    // memory, so an empty request asks for one byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    // Counted only once the block exists, so a failed allocation leaves no count that a delete
    // would have to balance.
    ++liveBlocks;
    return block;
}

// Deleting null is allowed and frees nothing, so it must return before the count drops.
void operator delete(void* block) noexcept {
    if (block == nullptr)
        return;
    --liveBlocks;
    std::free(block);
}

// The compiler may pick this form when it knows the size. Forwarding keeps the count right
// whichever form it picks.
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}

// The sanitizer answers the array forms itself, so they are counted here too.
void* operator new[](std::size_t size) {
    // Going through the single-object form counts an array once and pairs its malloc with the free
    // that the array deletes reach.
    return operator new(size);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace pelko {
namespace {

using namespace pelko::test_support;

// Parsing gives an optional that is dereferenced unchecked, so the text here must stay a valid
// UUID.
const Uuid kRequest = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const Uuid kCommand = *Uuid::parse(kRepoCommandId);
const CoreSessionTarget kTarget(repoFixtureTarget());

// The same three ids as kTarget, spelled as the encoder writes them: 16 bytes each, as 32 hex
// digits. If the fixture's target changes, this text has to change with it.
const std::string kTargetJson = R"("target":{"host":"11111111111111111111111111111111",)"
                                R"("session":"22222222222222222222222222222222",)"
                                R"("incarnation":"33333333333333333333333333333333"})";

// The view borrows the text. A temporary string may be passed only when the view is used up within
// the same full expression, as readShip below does.
ByteView bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// What a body did: "ok", or the description of the engine error it threw.
template <typename Body> std::string outcomeOf(Body&& body) {
    // Only the engine's own errors become text. Another exception passes through and fails the
    // test, so it can't be mistaken for an expected refusal.
    try {
        body();
    } catch (const Error& error) {
        return error.description();
    }
    return "ok";
}

// The two empty arguments are the path and the port, which a ship request goes without.
std::string shipBody(const CoreShipStep& step) {
    return textOf(CoreRepoBindings::encodeRequest(CoreRepoBindings::Query::ship, kRequest, kTarget,
                                                  kCommand, std::nullopt, std::nullopt, step));
}

// Ends right after the ship key, so a caller adds the step's object and then the brace that closes
// the request. The order of the members counts, since the bodies are compared as text.
std::string shipPrefix() {
    return "{\"id\":\"" + kRequest.string() + "\",\"op\":\"repo.ship\"," + kTargetJson +
           ",\"command_id\":\"" + std::string(kRepoCommandId) + "\",\"ship\":";
}

TEST(CoreRepoBindings, ShipBodiesByteForByte) {
    const std::string head(40, 'c');
    const std::string revision(64, 'd');
    // Each step writes action, force, draft and delete_branch, even where they say nothing about
    // it; the other members appear only for steps that have them. An empty pull request body is
    // still written as "", while an absent confirm, base or merge method leaves its member out.
    // The line breaks in the commit message must come out escaped.
    const struct {
        CoreShipStep step;
        std::string ship;
    } cases[] = {
        {{CoreShipStep::Commit{"Read the list\n\nAnd counts.",
                               {head, revision, {"a.cpp", "b.md"}}}},
         "{\"action\":\"commit\",\"message\":\"Read the list\\n\\nAnd counts.\",\"force\":false,"
         "\"draft\":false,\"delete_branch\":false,\"head\":\"" +
             head + "\",\"revision\":\"" + revision + "\",\"paths\":[\"a.cpp\",\"b.md\"]}"},
        {{CoreShipStep::Push{head, false, std::nullopt}},
         "{\"action\":\"push\",\"force\":false,\"draft\":false,\"delete_branch\":false,"
         "\"head\":\"" +
             head + "\"}"},
        {{CoreShipStep::Push{head, true, "force push"}},
         "{\"action\":\"push\",\"force\":true,\"draft\":false,\"delete_branch\":false,"
         "\"confirm\":\"force push\",\"head\":\"" +
             head + "\"}"},
        {{CoreShipStep::CreatePullRequest{
             "Read the list", "", {"alice", "team/core-2"}, true, "main"}},
         "{\"action\":\"pr_create\",\"force\":false,\"title\":\"Read the list\",\"body\":\"\","
         "\"reviewers\":[\"alice\",\"team/core-2\"],\"draft\":true,\"base\":\"main\","
         "\"delete_branch\":false}"},
        {{CoreShipStep::Merge{CoreShipStep::Method::rebase, true, std::nullopt}},
         "{\"action\":\"pr_merge\",\"force\":false,\"draft\":false,\"method\":\"rebase\","
         "\"delete_branch\":true}"},
        {{CoreShipStep::RerunChecks{}},
         "{\"action\":\"checks_rerun\",\"force\":false,\"draft\":false,\"delete_branch\":false}"},
    };
    // The last brace closes the request that shipPrefix opened. The expected object is printed on
    // failure because the cases have no names.
    for (const auto& c : cases)
        EXPECT_EQ(shipBody(c.step), shipPrefix() + c.ship + "}") << c.ship;
}

TEST(CoreRepoBindings, ShipStepRecord) {
    // Holds the buffers that the records below point into, so it has to outlive them. One pool can
    // serve several encodings.
    CoreRepoBindings::Strings strings;
    const pelko_repo_ship_step push =
        CoreRepoBindings::encodeShipStep({CoreShipStep::Push{"h", false, std::nullopt}}, strings);
    // The native record has no optional fields: a step other than a merge says so with its own
    // method value, and an absent text is a null pointer.
    EXPECT_EQ(push.method, PELKO_REPO_MERGE_NONE);
    EXPECT_EQ(push.confirm.data, nullptr);
    EXPECT_EQ(push.title.data, nullptr);
    const pelko_repo_ship_step empty = CoreRepoBindings::encodeShipStep(
        {CoreShipStep::CreatePullRequest{"t", "", {}, false, std::nullopt}}, strings);
    // A text that is present but empty keeps a non-null pointer with length 0. That is what tells
    // it from an absent one such as base below, and why the body "" reaches the request.
    EXPECT_NE(empty.body.data, nullptr);
    EXPECT_EQ(empty.body.length, 0);
    // An empty list needs no such distinction and becomes null with count 0.
    EXPECT_EQ(empty.reviewers, nullptr);
    EXPECT_EQ(empty.reviewer_count, 0u);
    EXPECT_EQ(empty.base.data, nullptr);
    const pelko_repo_ship_step merge = CoreRepoBindings::encodeShipStep(
        {CoreShipStep::Merge{CoreShipStep::Method::squash, false, std::nullopt}}, strings);
    EXPECT_EQ(merge.method, PELKO_REPO_MERGE_SQUASH);
}

TEST(CoreRepoBindings, RequestEdgeCases) {
    using Query = CoreRepoBindings::Query;
    // Port is the sixth argument; the target, command and path before it stay empty.
    const auto ports = [](std::optional<std::uint16_t> port) {
        return textOf(CoreRepoBindings::encodeRequest(Query::ports, kRequest, std::nullopt,
                                                      std::nullopt, std::nullopt, port));
    };
    // Port 0 gives the same body as no port. The 8080 line shows that a port does change the body,
    // without which the equality would prove nothing.
    EXPECT_EQ(ports(0), ports(std::nullopt));
    EXPECT_NE(ports(8080), ports(std::nullopt));

    // Returns a body to run later inside outcomeOf. With paths at 0 it ships a pull request with
    // the given number of reviewers, otherwise a commit with the given number of paths.
    const auto review = [](std::size_t reviewers, std::size_t paths) {
        // Captures by copy, because the returned function runs after the two counts have gone out
        // of scope.
        return [=] {
            CoreShipStep step{CoreShipStep::CreatePullRequest{
                "t", "b", std::vector<std::string>(reviewers, "alice"), false, std::nullopt}};
            if (paths != 0)
                step = {CoreShipStep::Commit{"m",
                                             {std::string(40, 'c'), std::string(64, 'd'),
                                              std::vector<std::string>(paths, "a.cpp")}}};
            shipBody(step);
        };
    };
    // Both limits are tried on either side: 15 reviewers and 500 paths encode, 16 and 501 are
    // refused. The other cases are valid but for one thing, such as the ship request that has its
    // target and command and lacks only the step, so the refusal can have no other cause.
    const struct {
        const char* name;
        std::function<void()> body;
        std::string outcome;
    } cases[] = {
        {"15 reviewers", review(15, 0), "ok"},
        {"16 reviewers", review(16, 0), "NoiseError.malformed"},
        {"500 paths", review(0, 500), "ok"},
        {"501 paths", review(0, 501), "NoiseError.malformed"},
        {"ports with a target",
         [] { CoreRepoBindings::encodeRequest(Query::ports, kRequest, kTarget); },
         "NoiseError.malformed"},
        {"status without a target",
         [] { CoreRepoBindings::encodeRequest(Query::status, kRequest, std::nullopt); },
         "NoiseError.malformed"},
        {"ship without a step",
         [] { CoreRepoBindings::encodeRequest(Query::ship, kRequest, kTarget, kCommand); },
         "NoiseError.malformed"},
        {"status with a parent path",
         [] {
             // The path is given where a status request may carry one; it is refused for climbing
             // to the parent directory.
             CoreRepoBindings::encodeRequest(Query::status, kRequest, kTarget, std::nullopt,
                                             std::string("../etc"));
         },
         "NoiseError.malformed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcomeOf(c.body), c.outcome) << c.name;
}

// Takes the builder by value, so setting the id leaves the caller's builder as it was.
std::string shipReply(RepoShipReplyBuilder builder) {
    // The reader refuses a reply whose id is not that of the request, so each reply meant to be
    // read has to carry kRequest.
    builder.root.set("id", quotedText(kRequest.string()));
    return builder.json();
}

CoreShipResult readShip(const RepoShipReplyBuilder& builder) {
    // The temporary reply text lives until the call returns, which is as long as the view needs
    // it. The command id must match too, as RefusedReplies shows.
    return CoreRepoBindings::readShip(kTarget, kRequest, kCommand, bytesOf(shipReply(builder)));
}

TEST(CoreRepoBindings, ReadShip) {
    RepoShipReplyBuilder builder;
    // Only the link and the risk are set here; the other values expected below come from the
    // builder's defaults.
    builder.ship.set("pr", R"({"number":42,"url":"https://forge.example.com/pull/42"})")
        .set("risk", R"({"level":"destructive","action":"push","reason":"Rewrites"})");
    const CoreShipResult result = readShip(builder);
    EXPECT_EQ(result.commandID, kCommand);
    EXPECT_EQ(result.receipt, CoreShipResult::Receipt::dispatched);
    EXPECT_EQ(result.action, CoreShipResult::Action::push);
    EXPECT_EQ(result.state, CoreShipResult::State::done);
    EXPECT_EQ(result.failure, CoreShipResult::Failure::none);
    EXPECT_EQ(result.sha, std::string(40, 'c'));
    EXPECT_EQ(result.branch, "feature/review");
    EXPECT_EQ(result.remote, "origin");
    // The step's own address is separate from the pull request's: it stays empty though a link was
    // read.
    EXPECT_EQ(result.url, std::nullopt);
    EXPECT_EQ(result.pullRequest, (CoreForgeStatus::Link{42, "https://forge.example.com/pull/42"}));
    // The level "destructive" becomes the flag. Reason comes before action in the record but after
    // it in the reply, and as both are strings a swap would compile, so the two texts differ on
    // purpose of the check.
    EXPECT_EQ(result.risk, (CoreRepoRisk{true, "Rewrites", "push"}));
    EXPECT_EQ(result.detail, "Pushed 3 commits.");

    RepoShipReplyBuilder pending;
    pending.root.set("state", quotedText("pending"));
    // A reply without the ship object is still a valid answer for a command in progress: action
    // and state are empty and the risk is the harmless one, with no error thrown.
    pending.has_ship = false;
    const CoreShipResult waiting = readShip(pending);
    EXPECT_EQ(waiting.action, std::nullopt);
    EXPECT_EQ(waiting.state, std::nullopt);
    EXPECT_EQ(waiting.risk, CoreRepoRisk::none());
    EXPECT_EQ(waiting.detail, "");
}

// Borrows the text like bytesOf, but with the signed length of the native structs.
pelko_native_bytes nb(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()),
            static_cast<std::ptrdiff_t>(text.size())};
}

TEST(CoreRepoBindings, DecodingEdgeCases) {
    // These are static so that the lambdas below can name them without capturing. Here 0xC3 opens
    // a two-byte sequence and 0x28 can't continue it, so the text is not UTF-8.
    static const std::string kBadUTF8 = "\xC3\x28";
    static const std::string kCapsScheme = "HTTPS://forge.example.com/pull/1";
    // Has the right scheme, but the bracket that opens the host is not closed, so it fails as an
    // address and not on its scheme.
    static const std::string kUnparsable = "https://[forge/pull/1";
    static const std::string kFtp = "ftp://ci.example.com/run/1";
    static const std::string kNotURL = "%%";
    // Builds a function that decodes a blank reply after one change. Calling it at once gives the
    // result; handing it to outcomeOf instead turns a throw into text.
    const auto ship = [](auto change) {
        return [=] {
            pelko_repo_ship_reply r{};
            // Action and state start at -1, not at the zero the braces give, so neither is filled
            // in unless a case does it.
            r.action = -1;
            r.state = -1;
            change(r);
            return CoreRepoBindings::decodeShipResult(kCommand, r);
        };
    };
    // Unexpected numbers don't make the decoder throw: failure 23 reads as unknown, receipt 4 as
    // pending, and action 7 and state 4 as empty. Failure 21 and action 4 are there to show
    // numbers that have a value of their own.
    EXPECT_EQ(ship([](auto& r) { r.failure = 23; })().failure, CoreShipResult::Failure::unknown);
    EXPECT_EQ(ship([](auto& r) { r.failure = 21; })().failure,
              CoreShipResult::Failure::identityMissing);
    EXPECT_EQ(ship([](auto& r) { r.receipt = 4; })().receipt, CoreShipResult::Receipt::pending);
    EXPECT_EQ(ship([](auto& r) { r.action = 7; })().action, std::nullopt);
    EXPECT_EQ(ship([](auto& r) { r.action = 4; })().action, CoreShipResult::Action::rerunChecks);
    EXPECT_EQ(ship([](auto& r) { r.state = 4; })().state, std::nullopt);
    // Text that is not UTF-8 becomes empty and the rest of the result is kept.
    EXPECT_EQ(ship([](auto& r) { r.sha = nb(kBadUTF8); })().sha, "");
    EXPECT_EQ(ship([](auto& r) { r.detail = nb(kBadUTF8); })().detail, "");
    // A pull request's address is held to a strict rule: it must parse and begin with https in
    // lower case, or the whole result is refused. A null address under a set flag is refused as
    // well.
    const auto link = [&](const std::string* url) {
        return outcomeOf(ship([=](auto& r) {
            r.has_pull_request = 1;
            r.pull_request_url = url ? nb(*url) : pelko_native_bytes{nullptr, 0};
        }));
    };
    EXPECT_EQ(link(&kCapsScheme), "CoreSyncError.invalidTarget");
    EXPECT_EQ(link(&kUnparsable), "CoreSyncError.invalidTarget");
    EXPECT_EQ(link(&kFtp), "CoreSyncError.invalidTarget");
    EXPECT_EQ(link(nullptr), "CoreSyncError.invalidTarget");

    // A check's address is treated more loosely than a link: ftp is kept as given, and what can't
    // be an address leaves the check without one and throws nothing.
    pelko_repo_forge_check check{};
    check.url = nb(kFtp);
    EXPECT_EQ(CoreRepoBindings::decodeCheck(check).url, kFtp);
    check.url = nb(kNotURL);
    EXPECT_EQ(CoreRepoBindings::decodeCheck(check).url, std::nullopt);
    static const std::string kEmpty;
    check.url = nb(kEmpty);
    // Makes sure the next line tests an empty text and not an absent one, which would have a null
    // pointer.
    ASSERT_NE(check.url.data, nullptr);
    EXPECT_EQ(CoreRepoBindings::decodeCheck(check).url, std::nullopt) << "an empty text";
    check.url = nb(kBadUTF8);
    EXPECT_EQ(CoreRepoBindings::decodeCheck(check).url, std::nullopt) << "text that is not UTF-8";
    check.state = 6;
    EXPECT_EQ(CoreRepoBindings::decodeCheck(check).state, CoreForgeCheckState::queued);

    // Negative counts mean not known: added -1 and ahead -5 come out empty, while removed 4 is
    // kept. Status 6 reads as modified and mergeable 4 as unknown.
    pelko_repo_status_file file{};
    file.added = -1;
    file.removed = 4;
    file.status = 6;
    pelko_repo_status_reply status{};
    // The reply only points at the file record, so that record has to stay alive until decoding is
    // over.
    status.files = &file;
    status.file_count = 1;
    status.ahead = -5;
    status.mergeable = 4;
    const CoreRepoStatus decoded = CoreRepoBindings::decodeRepoStatus(kTarget, status);
    EXPECT_EQ(decoded.files[0].added, std::nullopt);
    EXPECT_EQ(decoded.files[0].removed, 4u);
    EXPECT_EQ(decoded.files[0].status, CoreRepoFileStatus::modified);
    EXPECT_EQ(decoded.ahead, std::nullopt);
    EXPECT_EQ(decoded.mergeable, CoreRepoStatus::Mergeable::unknown);
    // Left null by the braces, so it shows that an absent text is empty and not "".
    EXPECT_EQ(decoded.branch, std::nullopt);
    EXPECT_EQ(decoded.target, kTarget);

    pelko_repo_forge_reply forge{};
    forge.has_pull_request = 1;
    const std::string url = "https://forge.example.com/pull/9";
    forge.url = nb(url);
    forge.number = 9;
    // With no text given, mergeable reads as the word UNKNOWN here; in a repository status it is
    // an enumeration.
    EXPECT_EQ(CoreRepoBindings::decodeForgeStatus(kTarget, forge).pullRequest->mergeable,
              "UNKNOWN");
    // The strict rule for links holds for the forge reply too.
    forge.url = nb(kCapsScheme);
    EXPECT_EQ(outcomeOf([&] { CoreRepoBindings::decodeForgeStatus(kTarget, forge); }),
              "CoreSyncError.invalidTarget");
}

TEST(CoreRepoBindings, KindsBecomeErrors) {
    const auto kind = [](std::int32_t value, const char* message) {
        return outcomeOf([=] {
            // The length is worked out apart for null, since strlen must not be given a null
            // pointer.
            CoreRepoBindings::throwIfFailed(value, reinterpret_cast<const std::uint8_t*>(message),
                                            message == nullptr ? 0 : std::strlen(message));
        });
    };
    // Kind 0 returns without throwing, whatever the message. Kinds 1 to 8 have errors of their own
    // and drop the message; 9, 10 and -1 become a host error that carries it. There a null message
    // reads as Unknown, while an empty one and one that is not UTF-8 both give empty text.
    const struct {
        std::int32_t kind;
        const char* message;
        std::string outcome;
    } cases[] = {
        {0, "x", "ok"},
        {1, "x", "CoreRepoError.notGitRepository"},
        {2, "x", "CoreRepoError.forgeUnavailable"},
        {3, "x", "CoreRepoError.forgeAuthMissing"},
        {4, "x", "CoreRepoError.networkUnavailable"},
        {5, "x", "CoreRepoError.noRemote"},
        {6, "x", "CoreRepoError.pathUnchanged"},
        {7, "x", "CoreRepoError.timeout"},
        {8, "x", "CoreRepoError.unavailable"},
        {9, "NothingListening", "CoreRepoError.host(NothingListening)"},
        {10, "RepoLocked", "CoreRepoError.host(RepoLocked)"},
        {-1, "RepoLocked", "CoreRepoError.host(RepoLocked)"},
        {10, nullptr, "CoreRepoError.host(Unknown)"},
        {10, "", "CoreRepoError.host()"},
        {10, "\xFF\xFE", "CoreRepoError.host()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind(c.kind, c.message), c.outcome) << c.kind;
}

std::string portsReply(HostPortsReplyBuilder builder) {
    builder.root.set("id", quotedText(kRequest.string()));
    return builder.json();
}

// Copied from kTarget, so it must stay below it: constants of one file are set up from top to
// bottom.
const CoreIdentity kHost = kTarget.host;

TEST(CoreRepoBindings, ReadPorts) {
    // The default reply lists two sockets, one with a session and one without, so both the filled
    // and the empty fields are seen.
    const std::vector<CoreHostPort> ports =
        CoreRepoBindings::readPorts(kHost, kRequest, bytesOf(portsReply({})));
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].id(), "8080-true-4242");
    EXPECT_EQ(ports[0].target, kTarget);
    EXPECT_EQ(ports[0].http, true);
    EXPECT_EQ(ports[0].agent, "builder");
    EXPECT_EQ(ports[1].id(), "5432-false-77");
    EXPECT_EQ(ports[1].target, std::nullopt);
    EXPECT_EQ(ports[1].http, std::nullopt);
    EXPECT_EQ(ports[1].project, std::nullopt);

    HostPortsReplyBuilder nothing;
    // The reply is well formed but says nobody listens on the port asked for, which readPorts
    // reports as an error and not as a list.
    nothing.root.set("port", "3000").set("listening", "false");
    // Caught by hand, not through outcomeOf, because the error's port and list are compared and
    // not just its description.
    try {
        CoreRepoBindings::readPorts(kHost, kRequest, bytesOf(portsReply(nothing)));
        // Without this a call that returned normally would skip the handler and the test would
        // pass.
        ADD_FAILURE() << "a port without a listener was read";
    } catch (const CoreRepoError& error) {
        EXPECT_EQ(error, CoreRepoError::nothingListening(3000, ports));
    }

    // An entry of another host: the reader refuses the reply, and a record holding one anyway
    // fails on the entry before its kind is looked at.
    HostPortsReplyBuilder foreign;
    // The same "not listening" answer as above, so the malformed outcome shows that the foreign
    // entry is refused first.
    foreign.root.set("port", "3000").set("listening", "false");
    foreign.root.set("ports", "[" + repoSocket().set("target", repoTargetJson('9')).json() + "]");
    EXPECT_EQ(outcomeOf([&] {
                  CoreRepoBindings::readPorts(kHost, kRequest, bytesOf(portsReply(foreign)));
              }),
              "NoiseError.malformed");
    pelko_host_port entry{};
    entry.port = 1;
    entry.pid = 1;
    entry.has_target = 1;
    // Sixteen bytes of 0x99 are a host other than kHost, whose bytes are 0x11. The later change to
    // 0x11 makes the same entry decode.
    std::memset(entry.target.host, 0x99, 16);
    EXPECT_EQ(outcomeOf([&] { CoreRepoBindings::decodeHostPort(kHost, entry); }),
              "CoreSyncError.invalidTarget");
    std::memset(entry.target.host, 0x11, 16);
    // Http has three answers: 0 is not known and gives empty, 1 gives false, and the unexpected 7
    // also falls to false, not to true.
    EXPECT_EQ(CoreRepoBindings::decodeHostPort(kHost, entry).http, std::nullopt);
    entry.http = 1;
    EXPECT_EQ(CoreRepoBindings::decodeHostPort(kHost, entry).http, false);
    entry.http = 7;
    EXPECT_EQ(CoreRepoBindings::decodeHostPort(kHost, entry).http, false);
}

TEST(CoreRepoBindings, RefusedReplies) {
    const auto status = [](const std::string& reply) {
        return outcomeOf([&] { CoreRepoBindings::readStatus(kTarget, kRequest, bytesOf(reply)); });
    };
    RepoStatusReplyBuilder good;
    good.root.set("id", quotedText(kRequest.string()));
    EXPECT_EQ(status(good.json()), "ok");
    EXPECT_EQ(status(""), "NoiseError.malformed");
    EXPECT_EQ(status("not json"), "NoiseError.malformed");
    EXPECT_EQ(status(RepoStatusReplyBuilder{}.json()), "NoiseError.malformed"); // another id
    // Copied from the good reply, so the id is right and the other session is the only reason for
    // the refusal.
    RepoStatusReplyBuilder elsewhere = good;
    elsewhere.root.set("target", repoTargetJson('1', '9'));
    EXPECT_EQ(status(elsewhere.json()), "NoiseError.malformed");
    // A refusal needs no more than the id, ok and an error name; it is read without a target.
    JsonMembers refusal = JsonMembers{}
                              .set("id", quotedText(kRequest.string()))
                              .set("ok", "false")
                              .set("error", quotedText("NoRemote"));
    // A name with a case of its own becomes that case. NothingListening stays a plain host error
    // here, as a status reply has no port or list to put in it.
    EXPECT_EQ(status(refusal.json()), "CoreRepoError.noRemote");
    refusal.set("error", quotedText("NothingListening"));
    EXPECT_EQ(status(refusal.json()), "CoreRepoError.host(NothingListening)");

    RepoShipReplyBuilder another;
    another.root.set("command_id", quotedText("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(outcomeOf([&] { readShip(another); }), "NoiseError.malformed");
    RepoShipReplyBuilder httpLink;
    // The reader turns down a plain http link itself, so the error is malformed and not the
    // invalidTarget that decoding a record gives.
    httpLink.ship.set("pr", R"({"number":1,"url":"http://forge.example.com/pull/1"})");
    EXPECT_EQ(outcomeOf([&] { readShip(httpLink); }), "NoiseError.malformed");

    RepoForgeReplyBuilder forge;
    forge.root.set("id", quotedText(kRequest.string()));
    const CoreForgeStatus read =
        CoreRepoBindings::readForge(kTarget, kRequest, bytesOf(forge.json()));
    // An assertion that stops the test, since the lines below dereference the optional.
    ASSERT_TRUE(read.pullRequest.has_value());
    EXPECT_EQ(read.pullRequest->link.number, 42u);
    EXPECT_EQ(read.pullRequest->checks.size(), 2u);

    // A check whose address is the empty text has none.
    RepoForgeReplyBuilder emptyURL;
    emptyURL.root.set("id", quotedText(kRequest.string()));
    const std::string unaddressed = JsonMembers{}
                                        .set("name", quotedText("build"))
                                        .set("workflow", quotedText("ci"))
                                        .set("state", quotedText("passed"))
                                        .set("url", quotedText(""))
                                        .set("run", "1")
                                        .json();
    // The second check keeps an address, to show that the empty one affects only its own entry.
    emptyURL.pr.set("checks", "[" + unaddressed + "," + repoCheck("lint", "running") + "]");
    const CoreForgeStatus withEmpty =
        CoreRepoBindings::readForge(kTarget, kRequest, bytesOf(emptyURL.json()));
    ASSERT_TRUE(withEmpty.pullRequest.has_value());
    ASSERT_EQ(withEmpty.pullRequest->checks.size(), 2u);
    EXPECT_EQ(withEmpty.pullRequest->checks[0].url, std::nullopt);
    EXPECT_EQ(withEmpty.pullRequest->checks[1].url, "https://ci.example.com/runs/1");
}

TEST(CoreRepoBindings, PoolFreesEveryBuffer) {
    RepoStatusReplyBuilder good;
    good.root.set("id", quotedText(kRequest.string()));
    const std::string ok = good.json();
    // The builder's own id is not kRequest, so this reply is refused after the reader has begun
    // its work.
    const std::string refused = RepoStatusReplyBuilder{}.json();
    HostPortsReplyBuilder nothing;
    nothing.root.set("port", "3000").set("listening", "false");
    const std::string notListening = portsReply(nothing);
    // Replies and step are built before the counters are read, so their blocks don't enter the
    // differences.
    const CoreShipStep step{
        CoreShipStep::CreatePullRequest{"t", "b", {"alice", "bob"}, false, std::string("main")}};
    // The last field is the number of large blocks expected: one for a read, whether it succeeds
    // or throws, and none for encoding.
    const struct {
        const char* name;
        std::function<void()> body;
        long large;
    } cases[] = {
        {"status read", [&] { CoreRepoBindings::readStatus(kTarget, kRequest, bytesOf(ok)); }, 1},
        {"refused read", [&] { CoreRepoBindings::readStatus(kTarget, kRequest, bytesOf(refused)); },
         1},
        {"ports error",
         [&] { CoreRepoBindings::readPorts(kHost, kRequest, bytesOf(notListening)); }, 1},
        {"ship body", [&] { shipBody(step); }, 0},
        {"refused body",
         [&] {
             CoreRepoBindings::encodeRequest(CoreRepoBindings::Query::ports, kRequest, kTarget);
         },
         0},
    };
    for (const auto& c : cases) {
        const long live = liveBlocks;
        const long large = largeBlocks;
        // The error is swallowed because only memory matters here. The handler ends before the
        // counts are compared, so texts and lists that the error held are already freed.
        try {
            c.body();
        } catch (const Error&) {
        }
        EXPECT_EQ(liveBlocks - live, 0) << c.name;
        EXPECT_EQ(largeBlocks - large, c.large) << c.name; // a fresh scratch per read
    }
}

// The text has nine characters but ten bytes, as the accented letter takes two, so a length of 10
// shows that bytes are counted.
TEST(CoreRepoBindingsStrings, CopiesEachTextIntoABufferOfItsOwn) {
    CoreRepoBindings::Strings strings;
    std::string text = "src/\xC3\xA9.txt";
    const auto copy = strings.copy(text);
    const auto empty = strings.copy("");
    // Changes the source after the copy; the comparison below would fail if the pool had kept a
    // pointer to it.
    text[0] = 'X';
    ASSERT_NE(copy.data, nullptr);
    EXPECT_EQ(copy.length, 10);
    EXPECT_EQ(std::memcmp(copy.data, "src/\xC3\xA9.txt", 10), 0);
    // Even an empty text takes a buffer, which is why the count is 2.
    EXPECT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.length, 0);
    EXPECT_EQ(strings.count(), 2u);
    // After this the pointers in both copies dangle and must not be read.
    strings.release();
    EXPECT_EQ(strings.count(), 0u);
}

} // namespace
} // namespace pelko
