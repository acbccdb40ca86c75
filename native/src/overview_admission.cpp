/*
 * Decides, without keeping any state, whether a page of a revisioned scan extends, restarts or
 * repeats what the caller has saved. Out-of-range and contradictory numbers are rejected first,
 * then continuations (`after` not 0) must match the saved position exactly, and first pages are
 * judged last.
 */
#include <pelko/overview_admission.h>

namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;

} // namespace

extern "C" uint32_t pelko_overview_page_admission(uint64_t stored_revision,
                                                  uint64_t stored_next_after, uint64_t revision,
                                                  uint64_t after, uint64_t next_after) {
    if (revision == 0 || revision >= kLimit || stored_revision >= kLimit ||
        stored_next_after >= kLimit || after >= kLimit || next_after >= kLimit)
        return PELKO_OVERVIEW_REJECT;
    if (stored_revision == 0 && stored_next_after != 0)
        return PELKO_OVERVIEW_REJECT; // a saved position without a saved revision
    if (next_after != 0 && next_after <= after)
        return PELKO_OVERVIEW_REJECT;
    if (revision < stored_revision)
        return PELKO_OVERVIEW_REJECT;
    if (after != 0) {
        return stored_next_after == after && revision == stored_revision ? PELKO_OVERVIEW_APPEND
                                                                         : PELKO_OVERVIEW_REJECT;
    }
    // Older revisions are already rejected, so a difference means a newer revision or nothing
    // saved yet.
    if (revision != stored_revision)
        return PELKO_OVERVIEW_BEGIN;
    if (stored_next_after == 0)
        return PELKO_OVERVIEW_REVALIDATE; // the saved scan is complete
    // With 40 saved, a first page ending at 30 or 40 revalidates, while 60 or 0 (no further page)
    // is rejected.
    if (next_after != 0 && next_after <= stored_next_after)
        return PELKO_OVERVIEW_REVALIDATE; // the page stays within what was saved
    return PELKO_OVERVIEW_REJECT;
}
