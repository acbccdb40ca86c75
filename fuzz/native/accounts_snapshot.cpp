// The accounts reply reader on any bytes: only its own statuses, a refused read leaves the record
// alone, and every text and array of an accepted one can be read end to end.
#include <cstdlib>
#include <cstring>
#include <pelko/accounts.h>
#include <vector>

namespace {

// Parses the input as an accounts reply under a fixed context with request id "Req-1", then holds
// the status and the resulting snapshot to fixed rules. A broken rule ends in abort, which the
// fuzzer records as a crash. Accepted snapshots are walked text by text through touch, so a
// sanitizer build can catch a view that reaches outside its memory. The working area is shared
// between inputs, while the context and the snapshot start anew on each call.
void require(bool ok) {
    if (!ok)
        std::abort();
}

// Volatile, so the compiler can't drop the reads in touch as having no effect.
volatile uint8_t sink;

void touch(const pelko_native_bytes& b) {
    // A null pointer is accepted only with length 0.
    require(b.length >= 0 && (b.length == 0 || b.data != nullptr));
    for (ptrdiff_t i = 0; i < b.length; ++i)
        sink = b.data[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> area(1 << 22);
    static const char kId[] = "Req-1";
    pelko_accounts_reply_context context{};
    for (uint8_t i = 0; i < 16; ++i)
        context.host[i] = i;
    context.request_id_text = {reinterpret_cast<const uint8_t*>(kId), 5};
    pelko_accounts_snapshot s{};
    // A marker value: finding 99 again after a refusal shows that the reader didn't write this
    // field.
    s.revision = 99;
    const pelko_status status =
        pelko_accounts_snapshot_read(&context, data, static_cast<ptrdiff_t>(size), area.data(),
                                     static_cast<ptrdiff_t>(area.size()), &s);
    require(status == PELKO_OK || status == PELKO_BAD_ARGUMENT || status == PELKO_OVER_LIMIT ||
            status == PELKO_WRONG_TARGET || status == PELKO_OUTPUT_TOO_SMALL);
    if (status != PELKO_OK) {
        require(s.revision == 99 && s.accounts == nullptr);
        return 0;
    }
    // The counts are bounded before they drive the loops below. Launch choices can't outnumber
    // accounts and pools together: 2 accounts and 1 pool allow at most 3.
    require(s.account_count <= PELKO_ACCOUNTS_MAX_ACCOUNTS &&
            s.pool_count <= PELKO_ACCOUNTS_MAX_POOLS && s.adapter_count == 3 &&
            s.launch_choice_count <= s.account_count + s.pool_count);
    for (uint64_t i = 0; i < s.account_count; ++i) {
        const auto& a = s.accounts[i];
        for (const auto* t : {&a.id, &a.adapter, &a.label, &a.subject, &a.workspace, &a.email,
                              &a.plan, &a.usage_page, &a.correlation})
            touch(*t);
        require(a.window_count <= PELKO_ACCOUNTS_MAX_WINDOWS && a.recovery <= 7);
        for (uint64_t w = 0; w < a.window_count; ++w) {
            touch(a.windows[w].key);
            touch(a.windows[w].label);
            // Equal times pass.
            require(a.windows[w].observed_at <= a.windows[w].fresh_until);
        }
        // extras runs parallel to accounts, so one index serves both.
        touch(s.extras[i].reason);
        touch(s.extras[i].provider_message);
        touch(s.extras[i].executable);
    }
    for (uint64_t i = 0; i < s.pool_count; ++i) {
        // An accepted pool has at least one member, but it may have no projects.
        require(s.pools[i].member_count >= 1);
        for (uint64_t m = 0; m < s.pools[i].member_count; ++m)
            touch(s.pools[i].members[m]);
        for (uint64_t p = 0; p < s.pools[i].project_count; ++p)
            touch(s.pools[i].projects[p]);
    }
    for (uint64_t i = 0; i < s.launch_choice_count; ++i)
        touch(s.launch_choices[i].id);
    touch(s.prompt_url);
    touch(s.user_code);
    touch(s.login_attempt);
    touch(s.login_account);
    return 0;
}
