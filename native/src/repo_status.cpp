// The host's reply to "repo.status": branch, counts, changed and conflicted files, where a push
// would go, the reviewed revision, a drafted message and optionally one path's diff.
#include "common.h"
#include "json_input_internal.h"
#include "repo_internal.h"

#include <cstddef>
#include <cstdint>
#include <pelko/repo.h>

namespace {

using namespace pelko::native;

#if UINTPTR_MAX == UINT64_MAX
// The C caller reads these records directly, so their layout is fixed for 64-bit builds. In the
// risk record a leading field is padded to 8 bytes and two 16-byte texts follow, which makes 40.
static_assert(sizeof(pelko_repo_risk) == 40);
static_assert(offsetof(pelko_repo_risk, reason) == 8);
static_assert(offsetof(pelko_repo_risk, action) == 24);
static_assert(offsetof(pelko_repo_status_file, status) == 16);
static_assert(offsetof(pelko_repo_status_file, added) == 24);
static_assert(offsetof(pelko_repo_status_file, removed) == 32);
static_assert(offsetof(pelko_repo_status_file, binary) == 40);
// Two four-byte flags, binary at 40 and uncommitted at 44, fill the last eight bytes of the
// 48-byte entry. The entries form an array, so a change in size would shift each one after the
// first.
static_assert(offsetof(pelko_repo_status_file, uncommitted) == 44);
static_assert(sizeof(pelko_repo_status_file) == 48);
static_assert(offsetof(pelko_repo_status_conflict, hunks) == 16);
static_assert(sizeof(pelko_repo_status_conflict) == 32);
// A field inserted in the middle would move all those behind it and trip these asserts. The push
// address sits at 400, apart from the other push fields at 208 to 248, and ends the record at 416.
static_assert(offsetof(pelko_repo_status_reply, message) == 8);
static_assert(offsetof(pelko_repo_status_reply, branch) == 24);
static_assert(offsetof(pelko_repo_status_reply, head) == 40);
static_assert(offsetof(pelko_repo_status_reply, upstream) == 56);
static_assert(offsetof(pelko_repo_status_reply, base) == 72);
static_assert(offsetof(pelko_repo_status_reply, base_branch) == 88);
static_assert(offsetof(pelko_repo_status_reply, merge_base) == 104);
static_assert(offsetof(pelko_repo_status_reply, ahead) == 120);
static_assert(offsetof(pelko_repo_status_reply, behind) == 128);
static_assert(offsetof(pelko_repo_status_reply, upstream_ahead) == 136);
static_assert(offsetof(pelko_repo_status_reply, upstream_behind) == 144);
static_assert(offsetof(pelko_repo_status_reply, mergeable) == 152);
static_assert(offsetof(pelko_repo_status_reply, files) == 160);
static_assert(offsetof(pelko_repo_status_reply, file_count) == 168);
static_assert(offsetof(pelko_repo_status_reply, files_omitted) == 176);
static_assert(offsetof(pelko_repo_status_reply, uncommitted) == 184);
static_assert(offsetof(pelko_repo_status_reply, conflicts) == 192);
static_assert(offsetof(pelko_repo_status_reply, conflict_count) == 200);
static_assert(offsetof(pelko_repo_status_reply, has_push) == 208);
static_assert(offsetof(pelko_repo_status_reply, push_remote) == 216);
static_assert(offsetof(pelko_repo_status_reply, push_branch) == 232);
static_assert(offsetof(pelko_repo_status_reply, push_risk) == 248);
static_assert(offsetof(pelko_repo_status_reply, has_diff) == 288);
static_assert(offsetof(pelko_repo_status_reply, diff_path) == 296);
static_assert(offsetof(pelko_repo_status_reply, diff_text) == 312);
static_assert(offsetof(pelko_repo_status_reply, diff_binary) == 328);
static_assert(offsetof(pelko_repo_status_reply, diff_untracked) == 332);
static_assert(offsetof(pelko_repo_status_reply, diff_truncated) == 336);
static_assert(offsetof(pelko_repo_status_reply, draft_subject) == 344);
static_assert(offsetof(pelko_repo_status_reply, draft_body) == 360);
static_assert(offsetof(pelko_repo_status_reply, draft_from_agent) == 376);
static_assert(offsetof(pelko_repo_status_reply, revision) == 384);
static_assert(offsetof(pelko_repo_status_reply, push_url) == 400);
static_assert(sizeof(pelko_repo_status_reply) == 416);
#endif

// "unknown" is an answer the host may give, and differs from a word missing in this table, which
// makes readRepo refuse the reply.
constexpr NamedEntry kMergeable[] = {
    {"unknown", PELKO_REPO_MERGEABLE_UNKNOWN},
    {"clean", PELKO_REPO_MERGEABLE_CLEAN},
    {"conflicts", PELKO_REPO_MERGEABLE_CONFLICTS},
    {"up_to_date", PELKO_REPO_MERGEABLE_UP_TO_DATE},
};

// One word per file. Whether a change is still uncommitted is a separate flag on the entry, not a
// state in this table.
constexpr NamedEntry kFileStates[] = {
    {"modified", PELKO_REPO_FILE_MODIFIED},   {"added", PELKO_REPO_FILE_ADDED},
    {"deleted", PELKO_REPO_FILE_DELETED},     {"type_changed", PELKO_REPO_FILE_TYPE_CHANGED},
    {"untracked", PELKO_REPO_FILE_UNTRACKED}, {"conflicted", PELKO_REPO_FILE_CONFLICTED},
};

// Either case: the host writes object names as git prints them.
bool hexOnly(const pelko_native_bytes& text) {
    // Looks at digits only, not at the length. An empty text passes without its pointer being
    // read, so an absent head or merge base is accepted, and a shortened name such as "abc1234"
    // passes too.
    for (ptrdiff_t i = 0; i < text.length; ++i) {
        if (hexDigit(text.data[i]) < 0)
            return false;
    }
    return true;
}

// Gives a refused path its own outcome, so that it is not reported as a malformed reply.
RepoOutcome pathOutcome(const pelko_native_bytes& path) {
    return repo_parsed_path_check(path.data, usize(path.length)) == 0 ? RepoOutcome::ok
                                                                      : RepoOutcome::pathRefused;
}

// An entry's members in one pass: the parse refused a name twice in one object, so the first
// member of each name is the only one, and a pass finds what lookups by name would.
struct FileMembers {
    // Each pointer stays null when the entry lacks that member, and the readers in readFile
    // receive it that way.
    const pelko_json_value* path = nullptr;
    const pelko_json_value* status = nullptr;
    const pelko_json_value* added = nullptr;
    const pelko_json_value* removed = nullptr;
    const pelko_json_value* binary = nullptr;
    const pelko_json_value* uncommitted = nullptr;
};

// N counts the literal's closing zero, so "path" has N 5 and compares 4 bytes. The member's own
// length is not tested here: the caller must already know that it equals N - 1.
template <std::size_t N> bool named(const pelko_json_value* member, const char (&name)[N]) {
    return json_bytes_equal(member->name, name, N - 1);
}

// Expects an object, which readFile has checked, and walks its linked members once instead of
// searching the list again for each of the six names.
FileMembers fileMembers(const pelko_json_value* entry) {
    FileMembers found;
    for (const pelko_json_value* m = entry->child; m != nullptr; m = m->next) {
        // Choosing by length first gives named() the equal length it relies on and leaves at most
        // two comparisons per member. A new name must go under the case of its own byte length, or
        // it will never be found.
        switch (m->name_length) {
        case 4:
            if (named(m, "path"))
                found.path = m;
            break;
        case 5:
            if (named(m, "added"))
                found.added = m;
            break;
        case 6:
            // "status" and "binary" both have six letters, so this case has to try both.
            if (named(m, "status"))
                found.status = m;
            else if (named(m, "binary"))
                found.binary = m;
            break;
        case 7:
            if (named(m, "removed"))
                found.removed = m;
            break;
        case 11:
            if (named(m, "uncommitted"))
                found.uncommitted = m;
            break;
        // Members with other names are skipped, so an entry may carry more than is read here.
        default:
            break;
        }
    }
    return found;
}

// Called by repo_read_list for an entry of "files"; its outcome says whether the entry was
// accepted and, if not, why.
RepoOutcome readFile(const pelko_json_value* entry, pelko_repo_status_file* file) {
    if (entry->kind != PELKO_JSON_OBJECT)
        return RepoOutcome::malformed;
    const FileMembers m = fileMembers(entry);
    if (!repo_string_value(m.path, &file->path))
        return RepoOutcome::malformed;
    // The path is judged before the other members, so an entry with a refused path and a bad count
    // is reported as pathRefused, not as malformed.
    if (pathOutcome(file->path) != RepoOutcome::ok)
        return RepoOutcome::pathRefused;
    // These readers take the members already found, not the entry and a name, so no lookup is
    // repeated.
    if (!repo_enum(kFileStates, m.status, &file->status) ||
        !repo_count_value(m.added, &file->added) || !repo_count_value(m.removed, &file->removed) ||
        !repo_flag_value(m.binary, &file->binary) ||
        !repo_flag_value(m.uncommitted, &file->uncommitted)) {
        return RepoOutcome::malformed;
    }
    return RepoOutcome::ok;
}

RepoOutcome readFiles(Arena& arena, const pelko_json_value* repo, pelko_repo_status_reply* r) {
    // Whatever json_member finds goes straight to the list reader. A missing "files" gets no early
    // return here, unlike "conflicts" below.
    return repo_read_list(arena, json_member(repo, "files"), PELKO_REPO_FILES_MAX, &r->files,
                          &r->file_count, readFile);
}

RepoOutcome readConflicts(Arena& arena, const pelko_json_value* repo, pelko_repo_status_reply* r) {
    const pelko_json_value* conflicts = json_member(repo, "conflicts");
    // No "conflicts" member means no conflicts: the list stays null and its count 0, as in the
    // empty record.
    if (conflicts == nullptr)
        return RepoOutcome::ok;
    return repo_read_list(arena, conflicts, PELKO_REPO_CONFLICTS_MAX, &r->conflicts,
                          &r->conflict_count,
                          [](const pelko_json_value* entry, pelko_repo_status_conflict* conflict) {
                              // Shape and sizes come before the path check here. An entry with
                              // both oversized hunks and a refused path is therefore malformed,
                              // the opposite order to readFile.
                              if (entry->kind != PELKO_JSON_OBJECT ||
                                  !repo_required_string(entry, "path", &conflict->path) ||
                                  !repo_optional_text(entry, "hunks", 8192, &conflict->hunks)) {
                                  return RepoOutcome::malformed;
                              }
                              if (pathOutcome(conflict->path) != RepoOutcome::ok)
                                  return RepoOutcome::pathRefused;
                              // The hunks are optional, so an entry without them gets the empty
                              // text in place of null data.
                              conflict->hunks = repo_or_empty(conflict->hunks);
                              return RepoOutcome::ok;
                          });
}

RepoOutcome readPush(const pelko_json_value* repo, pelko_repo_status_reply* r) {
    const pelko_json_value* push = json_member(repo, "push");
    // With no "push" the reply is still good, and has_push stays 0.
    if (push == nullptr)
        return RepoOutcome::ok;
    if (push->kind != PELKO_JSON_OBJECT || !repo_required_string(push, "remote", &r->push_remote) ||
        !repo_required_string(push, "branch", &r->push_branch)) {
        return RepoOutcome::malformed;
    }
    // A refused branch name has its own outcome and is tested before the remote's length, so it is
    // what gets reported when both are wrong.
    if (pelko_branch_check(r->push_branch.data, usize(r->push_branch.length)) != 0)
        return RepoOutcome::branchRefused;
    // The required-string read above sets no bounds, so the range of 1 to 255 bytes is enforced
    // here. An empty remote is refused.
    if (r->push_remote.length < 1 || r->push_remote.length > 255 ||
        !repo_optional_text(push, "url", 2048, &r->push_url) ||
        !repo_risk_read(push, "risk", &r->push_risk)) {
        return RepoOutcome::malformed;
    }
    // Set last, so the flag is 1 only when remote, branch, address and risk have all been
    // accepted.
    r->has_push = 1;
    return RepoOutcome::ok;
}

// A missing draft is fine, but one that is sent must be complete enough to use: it needs a
// subject, while the body may be left out.
bool readDraft(const pelko_json_value* repo, pelko_repo_status_reply* r) {
    const pelko_json_value* draft = json_member(repo, "draft");
    if (draft == nullptr)
        return true;
    // The subject goes through the optional reader for its limit of 72, and the null test right
    // after it makes it required all the same.
    return draft->kind == PELKO_JSON_OBJECT &&
           repo_optional_text(draft, "subject", 72, &r->draft_subject) &&
           r->draft_subject.data != nullptr &&
           repo_optional_text(draft, "body", 2048, &r->draft_body) &&
           repo_flag(draft, "from_agent", &r->draft_from_agent);
}

bool readDiff(const pelko_json_value* root, pelko_repo_status_reply* r) {
    // The diff is looked up in the root of the reply, beside "repo", not inside it.
    const pelko_json_value* diff = json_member(root, "diff");
    if (diff == nullptr)
        return true;
    // The limit is converted to the signed type of the length, so the comparison does not mix
    // signed and unsigned values. Text over the limit refuses the reply; it is not cut here.
    if (diff->kind != PELKO_JSON_OBJECT || !repo_required_string(diff, "text", &r->diff_text) ||
        r->diff_text.length > static_cast<ptrdiff_t>(PELKO_REPO_DIFF_MAX) ||
        !repo_required_string(diff, "path", &r->diff_path) ||
        !repo_flag(diff, "binary", &r->diff_binary) ||
        !repo_flag(diff, "untracked", &r->diff_untracked) ||
        !repo_flag(diff, "truncated", &r->diff_truncated)) {
        return false;
    }
    // Reached only when text, path and all three flags were read, so the caller can use has_diff
    // to tell an empty diff from none.
    r->has_diff = 1;
    return true;
}

// Fills the record in stages and stops at the first failure. Some fields may be set by then, so
// only an ok outcome makes the record usable.
RepoOutcome readRepo(Arena& arena, const pelko_json_value* root, pelko_repo_status_reply* r) {
    const pelko_json_value* repo = json_member(root, "repo");
    if (repo == nullptr || repo->kind != PELKO_JSON_OBJECT)
        return RepoOutcome::malformed;
    // The upstream counts are separate from the counts against the base. All four start at -1 in
    // emptyStatus and use the optional reader, so an unknown distance is not mistaken for 0. The
    // digit checks on head and merge_base stand at the end because they need the texts read
    // earlier in the chain.
    if (!repo_optional_text(repo, "branch", 255, &r->branch) ||
        !repo_optional_text(repo, "head", 64, &r->head) ||
        !repo_optional_text(repo, "upstream", 512, &r->upstream) ||
        !repo_optional_count(repo, "upstream_ahead", &r->upstream_ahead) ||
        !repo_optional_count(repo, "upstream_behind", &r->upstream_behind) ||
        !repo_optional_text(repo, "base", 512, &r->base) ||
        !repo_optional_text(repo, "base_branch", 255, &r->base_branch) ||
        !repo_optional_text(repo, "merge_base", 64, &r->merge_base) ||
        !repo_optional_count(repo, "ahead", &r->ahead) ||
        !repo_optional_count(repo, "behind", &r->behind) ||
        !repo_enum(kMergeable, json_member(repo, "mergeable"), &r->mergeable) ||
        !repo_count_or_zero(repo, "files_omitted", &r->files_omitted) ||
        !repo_count_or_zero(repo, "uncommitted", &r->uncommitted) || !hexOnly(r->head) ||
        !hexOnly(r->merge_base)) {
        return RepoOutcome::malformed;
    }
    // The outcome is returned as it is, not folded into malformed, so a refused path in the list
    // stays recognisable to the caller.
    if (const RepoOutcome files = readFiles(arena, repo, r); files != RepoOutcome::ok)
        return files;
    if (const RepoOutcome conflicts = readConflicts(arena, repo, r); conflicts != RepoOutcome::ok)
        return conflicts;
    // Follows the lists, so a refused path is reported ahead of a refused push branch.
    if (const RepoOutcome push = readPush(repo, r); push != RepoOutcome::ok)
        return push;
    // The revision is either missing or empty, or exactly 64 long. A 40-digit name, which head may
    // have, is refused here.
    if (!repo_optional_text(repo, "revision", 64, &r->revision) ||
        (r->revision.length != 0 && r->revision.length != 64) || !readDraft(repo, r) ||
        !readDiff(root, r)) {
        return RepoOutcome::malformed;
    }
    // Runs after all optional reads, so it fills only what the host left out. Branch, upstream,
    // base, base_branch, merge_base and push_url are not included and keep null data when absent.
    // As the push and diff texts are filled even without a push or diff, has_push and has_diff
    // must be asked instead.
    r->head = repo_or_empty(r->head);
    r->push_remote = repo_or_empty(r->push_remote);
    r->push_branch = repo_or_empty(r->push_branch);
    r->push_risk.reason = repo_or_empty(r->push_risk.reason);
    r->push_risk.action = repo_or_empty(r->push_risk.action);
    r->diff_path = repo_or_empty(r->diff_path);
    r->diff_text = repo_or_empty(r->diff_text);
    r->draft_subject = repo_or_empty(r->draft_subject);
    r->draft_body = repo_or_empty(r->draft_body);
    r->revision = repo_or_empty(r->revision);
    return RepoOutcome::ok;
}

pelko_repo_status_reply emptyStatus() {
    pelko_repo_status_reply r{};
    // Zero is a real answer for these counts, level with the other side, so -1 stands for not
    // known. All other fields keep the zeros of the new record.
    r.ahead = r.behind = r.upstream_ahead = r.upstream_behind = -1;
    return r;
}

} // namespace

extern "C" pelko_status pelko_repo_status_read(const pelko_target* target,
                                               const uint8_t* request_id, size_t request_id_len,
                                               const uint8_t* reply, size_t reply_len,
                                               void* scratch, size_t scratch_len,
                                               pelko_repo_status_reply* out) {
    // Envelope, target and final status are left to repo_read, which gets the empty record and
    // readRepo as the part specific to this reply. The ship reader needs a command id check as
    // well, so it calls the envelope and finish steps itself.
    return repo_read(target, request_id, request_id_len, reply, reply_len, scratch, scratch_len,
                     out, emptyStatus(), readRepo);
}
