// The host's reply to "repo.forge": the pull request of the session's branch, if any, with its
// checks and the risk of merging it.
#include "common.h"
#include "json_input_internal.h"
#include "repo_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>

namespace {

using namespace pelko::native;

#if UINTPTR_MAX == UINT64_MAX
// These offsets hold only with 8-byte pointers, hence the guard around them. They pin the layout
// that callers see, so a moved or resized field stops the build.
static_assert(offsetof(pelko_repo_forge_check, workflow) == 16);
static_assert(offsetof(pelko_repo_forge_check, state) == 32);
static_assert(offsetof(pelko_repo_forge_check, url) == 40);
static_assert(offsetof(pelko_repo_forge_check, run) == 56);
static_assert(offsetof(pelko_repo_forge_check, has_run) == 64);
static_assert(offsetof(pelko_repo_forge_check, log) == 72);
static_assert(sizeof(pelko_repo_forge_check) == 88);
static_assert(offsetof(pelko_repo_forge_reply, message) == 8);
static_assert(offsetof(pelko_repo_forge_reply, has_pull_request) == 24);
static_assert(offsetof(pelko_repo_forge_reply, number) == 32);
static_assert(offsetof(pelko_repo_forge_reply, url) == 40);
static_assert(offsetof(pelko_repo_forge_reply, title) == 56);
static_assert(offsetof(pelko_repo_forge_reply, state) == 72);
static_assert(offsetof(pelko_repo_forge_reply, draft) == 88);
static_assert(offsetof(pelko_repo_forge_reply, base) == 96);
static_assert(offsetof(pelko_repo_forge_reply, head) == 112);
static_assert(offsetof(pelko_repo_forge_reply, mergeable) == 128);
static_assert(offsetof(pelko_repo_forge_reply, review) == 144);
static_assert(offsetof(pelko_repo_forge_reply, checks) == 160);
static_assert(offsetof(pelko_repo_forge_reply, check_count) == 168);
static_assert(offsetof(pelko_repo_forge_reply, passed) == 176);
static_assert(offsetof(pelko_repo_forge_reply, failed) == 184);
static_assert(offsetof(pelko_repo_forge_reply, running) == 192);
static_assert(offsetof(pelko_repo_forge_reply, merge_risk) == 200);
static_assert(sizeof(pelko_repo_forge_reply) == 240);
#endif

// The only state names a check may carry; readCheck rejects an entry whose state repo_enum cannot
// match here.
constexpr NamedEntry kCheckStates[] = {
    {"queued", PELKO_REPO_CHECK_QUEUED},   {"running", PELKO_REPO_CHECK_RUNNING},
    {"passed", PELKO_REPO_CHECK_PASSED},   {"failed", PELKO_REPO_CHECK_FAILED},
    {"skipped", PELKO_REPO_CHECK_SKIPPED}, {"cancelled", PELKO_REPO_CHECK_CANCELLED},
};

// Static storage, because the reply keeps a pointer to it after the call returns. There is no
// terminating zero; the length of 7 travels with the pointer.
const std::uint8_t kUnknown[] = {'U', 'N', 'K', 'N', 'O', 'W', 'N'};
// Name and state are required, the other members may be missing. On false the check may be partly
// filled, and the caller reports the reply as malformed.
bool readCheck(const pelko_json_value* entry, pelko_repo_forge_check* check) {
    // Starts negative so that a missing run can be told from run 0.
    std::int64_t run = -1;
    if (entry->kind != PELKO_JSON_OBJECT ||
        !repo_optional_text(entry, "name", 4096, &check->name) || check->name.data == nullptr ||
        !repo_optional_text(entry, "workflow", 4096, &check->workflow) ||
        !repo_enum(kCheckStates, json_member(entry, "state"), &check->state) ||
        !repo_optional_text(entry, "url", 4096, &check->url) ||
        !repo_optional_count(entry, "run", &run) ||
        !repo_optional_text(entry, "log", 16384, &check->log)) {
        return false;
    }
    // A run of 0 gives `has_run` 1 and `run` 0; a missing one gives 0 for both, so callers must
    // look at `has_run` first.
    check->has_run = run >= 0 ? 1 : 0;
    check->run = run >= 0 ? static_cast<std::uint64_t>(run) : 0;
    return true;
}

// Fills the reply from the pull request object. The checks are read first, then the plain fields,
// and defaults are put in only after everything has been accepted.
RepoOutcome readPullRequest(Arena& arena, const pelko_json_value* pr, pelko_repo_forge_reply* r) {
    const RepoOutcome listed = repo_read_list(
        arena, json_member(pr, "checks"), PELKO_REPO_CHECKS_MAX, &r->checks, &r->check_count,
        [](const pelko_json_value* entry, pelko_repo_forge_check* check) {
            // A bad entry becomes malformed, while any other outcome of the list reader is passed
            // on unchanged.
            return readCheck(entry, check) ? RepoOutcome::ok : RepoOutcome::malformed;
        });
    if (listed != RepoOutcome::ok)
        return listed;
    std::int64_t number = -1;
    // The number is read as optional but is in fact required: if it is missing, the starting -1
    // remains and fails this test. `state` is required in the same way, through its null test.
    if (!repo_optional_count(pr, "number", &number) || number < 0 ||
        !repo_https_url(pr, "url", &r->url) || !repo_optional_text(pr, "title", 4096, &r->title) ||
        !repo_optional_text(pr, "state", 32, &r->state) || r->state.data == nullptr ||
        !repo_flag(pr, "draft", &r->draft) || !repo_optional_text(pr, "base", 255, &r->base) ||
        !repo_optional_text(pr, "head", 255, &r->head) ||
        !repo_optional_text(pr, "mergeable", 32, &r->mergeable) ||
        !repo_optional_text(pr, "review", 32, &r->review) ||
        !repo_count_or_zero(pr, "passed", &r->passed) ||
        !repo_count_or_zero(pr, "failed", &r->failed) ||
        !repo_count_or_zero(pr, "running", &r->running) ||
        !repo_risk_read(pr, "merge_risk", &r->merge_risk)) {
        return RepoOutcome::malformed;
    }
    // Set only once every field has passed, so it never marks a half-read pull request.
    r->has_pull_request = 1;
    r->number = static_cast<std::uint64_t>(number);
    r->title = repo_or_empty(r->title);
    r->base = repo_or_empty(r->base);
    r->head = repo_or_empty(r->head);
    // A missing value is reported as UNKNOWN, so callers need no null test for it. `review` gets
    // no such default and stays as it was read.
    if (r->mergeable.data == nullptr)
        r->mergeable = {kUnknown, sizeof kUnknown};
    r->merge_risk.reason = repo_or_empty(r->merge_risk.reason);
    r->merge_risk.action = repo_or_empty(r->merge_risk.action);
    return RepoOutcome::ok;
}

// The `forge` object must be there, but the pull request inside it may be missing.
RepoOutcome readForge(Arena& arena, const pelko_json_value* root, pelko_repo_forge_reply* r) {
    const pelko_json_value* forge = json_member(root, "forge");
    if (forge == nullptr || forge->kind != PELKO_JSON_OBJECT)
        return RepoOutcome::malformed;
    const pelko_json_value* pr = json_member(forge, "pr");
    // A branch without a pull request is a normal answer: the outcome is ok and `has_pull_request`
    // is not set.
    if (pr == nullptr)
        return RepoOutcome::ok;
    if (pr->kind != PELKO_JSON_OBJECT)
        return RepoOutcome::malformed;
    return readPullRequest(arena, pr, r);
}

} // namespace

extern "C" pelko_status pelko_repo_forge_read(const pelko_target* target, const uint8_t* request_id,
                                              size_t request_id_len, const uint8_t* reply,
                                              size_t reply_len, void* scratch, size_t scratch_len,
                                              pelko_repo_forge_reply* out) {
    // repo_read receives the shared arguments and an empty reply as the starting value; readForge
    // supplies the part that is particular to this answer.
    return repo_read(target, request_id, request_id_len, reply, reply_len, scratch, scratch_len,
                     out, pelko_repo_forge_reply{}, readForge);
}
