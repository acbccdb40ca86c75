/* How one page of a host's overview relates to the scan saved for that host and kind. */
#ifndef PELKO_OVERVIEW_ADMISSION_H
#define PELKO_OVERVIEW_ADMISSION_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_OVERVIEW_REJECT 0u
#define PELKO_OVERVIEW_BEGIN 1u
#define PELKO_OVERVIEW_APPEND 2u
#define PELKO_OVERVIEW_REVALIDATE 3u

/* The verdict for a page (revision, after, next_after) against the saved scan (revision,
 * next_after); 0 stands for an absent saved scan, an absent saved next position and a last page.
 * Values of 2^63 or more, a page revision of 0, a saved next position without a saved revision,
 * a page that does not end beyond its start and an older revision are rejected; a continuation
 * must start at the saved next position of the same revision; a first page begins a newer
 * revision or revalidates a complete scan, or one it stays within, of the same revision. */
uint32_t pelko_overview_page_admission(uint64_t stored_revision, uint64_t stored_next_after,
                                       uint64_t revision, uint64_t after, uint64_t next_after);

#ifdef __cplusplus
}
#endif

#endif
