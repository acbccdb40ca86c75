/* The native project entries: matching a typed query against project paths, the checked decoding
 * of the host's listing, file and git status pages, and file references written into a draft. */
#ifndef PELKO_PROJECT_H
#define PELKO_PROJECT_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_PROJECT_QUERY_MAX 4096u
#define PELKO_PROJECT_PATH_MAX 4096u
#define PELKO_PROJECT_WALK_LIMIT 4096u
#define PELKO_PROJECT_REPLY_MAX 1048576u
#define PELKO_PROJECT_DRAFT_MAX 1048576u
#define PELKO_PROJECT_SEEN_MAX 8192u

/* Units of ranges and cursors. */
#define PELKO_PROJECT_UNIT_UTF8 0u
#define PELKO_PROJECT_UNIT_UTF16 1u

/* Query codes of a request. */
#define PELKO_PROJECT_LIST 0u
#define PELKO_PROJECT_READ 1u
#define PELKO_PROJECT_REFERENCE 2u
#define PELKO_PROJECT_GIT 3u

/* Entry kinds. */
#define PELKO_PROJECT_FILE 0u
#define PELKO_PROJECT_DIRECTORY 1u
#define PELKO_PROJECT_SYMLINK 2u
#define PELKO_PROJECT_OTHER 3u

/* Failure classes of a host's refusal: 0 none, 1 any other code, 2 out of date (start over),
 * 3 the host's own limit, 4 git output that is not text. */
#define PELKO_PROJECT_FAILURE_NONE 0u
#define PELKO_PROJECT_FAILURE_OTHER 1u
#define PELKO_PROJECT_FAILURE_CHANGED 2u
#define PELKO_PROJECT_FAILURE_LIMIT 3u
#define PELKO_PROJECT_FAILURE_NOT_TEXT 4u

/* An occurrence [start, end) in UTF-8 bytes or UTF-16 code units. */
typedef struct pelko_project_range {
    uint64_t start;
    uint64_t end;
} pelko_project_range;

typedef struct pelko_project_match_result {
    uint32_t matched;
    uint32_t score;
    pelko_project_range best;
} pelko_project_match_result;

/* A query compiled into a scratch buffer: its folded code points and their failure table. It
 * lives as long as the scratch is not reused. */
typedef struct pelko_project_query pelko_project_query;

/* Compiles 1 to 4,096 bytes of UTF-8 without a zero byte. PELKO_BAD_ARGUMENT for another query,
 * bad pointers or a query overlapping the scratch; PELKO_OUTPUT_TOO_SMALL when the scratch runs
 * out. */
pelko_status pelko_project_query_compile(void* scratch, size_t scratch_length, const uint8_t* query,
                                         ptrdiff_t query_length,
                                         const pelko_project_query** compiled);

/* Matches a query against one path (at most 4,096 bytes of UTF-8 without a zero byte). The
 * result and the count are zeroed first; the first `capacity` non-overlapping occurrences go to
 * `ranges`, and `count` gets all of them. No match is status 0 with matched 0. The scratch needs
 * about 96 bytes per query byte plus 4,096. */
pelko_status pelko_project_match(const uint8_t* query, ptrdiff_t query_length, const uint8_t* path,
                                 ptrdiff_t path_length, uint32_t unit, void* scratch,
                                 size_t scratch_length, pelko_project_match_result* result,
                                 pelko_project_range* ranges, size_t capacity, uint64_t* count);

/* 4,096: the longest path in bytes that pelko_project_match accepts. */
uint64_t pelko_project_match_limit(void);

/* 4,096: the most entries one walk of the project collects. */
uint64_t pelko_project_walk_limit(void);

/* A search's counters, as the previous page returned them. */
typedef struct pelko_project_progress {
    uint32_t scanned;
    uint32_t directories;
    uint32_t matched;
} pelko_project_progress;

/* The request a reply answers, as it was sent. */
typedef struct pelko_project_request {
    uint32_t query;
    pelko_target target;
    uint8_t reserved[2][16]; /* equal to each other */
    pelko_native_bytes id;
    pelko_native_bytes path;     /* empty for the project root */
    pelko_native_bytes revision; /* list, read: the revision seen; git: the cursor */
    uint64_t after;              /* list: the page's cursor */
    uint64_t offset;             /* read, reference: the window's byte offset */
    const uint8_t* seen;         /* 32-byte path digests returned by earlier pages */
    uint64_t seen_count;
    pelko_native_bytes search; /* list: the filename search text */
    pelko_project_progress progress;
} pelko_project_request;

typedef struct pelko_project_entry {
    pelko_native_bytes name;
    pelko_native_bytes path; /* the name joined to the request path */
    uint32_t kind;
    uint8_t digest[32]; /* SHA-256 of the path */
    uint32_t matches;
    uint32_t descend;
} pelko_project_entry;

/* A checked reply. Its byte strings point into the reply body or the scratch. */
typedef struct pelko_project_reply {
    uint32_t failure;
    pelko_native_bytes path;
    pelko_native_bytes revision;
    const pelko_project_entry* entries;
    uint64_t entry_count;
    uint64_t omitted;
    uint64_t next_after;
    uint32_t has_next_after;
    uint32_t partial;
    pelko_project_progress progress;
    pelko_native_bytes text;
    uint32_t binary;
    uint64_t size;
    uint64_t offset;
    uint64_t next_offset;
    uint32_t has_next_offset;
    pelko_native_bytes reference;
    pelko_native_bytes head;
    pelko_native_bytes status;
    pelko_native_bytes staged;
    pelko_native_bytes unstaged;
    pelko_native_bytes next_cursor;
} pelko_project_reply;

/* Checks a reply against its request and fills `out`. 0 also for a host's refusal (failure
 * set); 6 for an empty reply or one over 1 MiB; 7 for another target; 16 for another revision;
 * 2 when the scratch runs out (twice the reply plus 262,144 bytes is enough); 1 otherwise. */
pelko_status pelko_project_reply_decode(const pelko_project_request* request, const uint8_t* reply,
                                        ptrdiff_t reply_length, void* scratch,
                                        size_t scratch_length, pelko_project_reply* out);

/* Appends the reference of a checked reference reply to a draft (two line feeds between them
 * unless the draft is empty). `written` is 0 on failure. 16 for a host's refusal or a binary
 * file, 6 for a draft that would pass 1 MiB, 2 for an output that is too short. */
pelko_status pelko_project_reference_append(const pelko_project_request* request,
                                            const uint8_t* reply, ptrdiff_t reply_length,
                                            const uint8_t* draft, ptrdiff_t draft_length,
                                            void* scratch, size_t scratch_length, uint8_t* output,
                                            size_t output_length, uint64_t* written);

/* Inserts the reference at a cursor (UTF-8 bytes or UTF-16 units), with a space on each side
 * that does not already meet white space; `new_cursor` is just after the reference. */
pelko_status pelko_project_reference_insert(const pelko_project_request* request,
                                            const uint8_t* reply, ptrdiff_t reply_length,
                                            const uint8_t* draft, ptrdiff_t draft_length,
                                            uint64_t cursor, uint32_t unit, void* scratch,
                                            size_t scratch_length, uint8_t* output,
                                            size_t output_length, uint64_t* written,
                                            uint64_t* new_cursor);

#ifdef __cplusplus
}
#endif

#endif
