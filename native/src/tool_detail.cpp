/*
 * Turns the JSON of a tool call into bounded texts: its command line, its output or the diff of an
 * edit. The projections at the end look up members by name, nested objects included, and append
 * bytes to a ByteList, which bounded_text_finish cuts to a limit, checks and copies into the
 * caller's allocator. Old and new texts go through line_diff, while ready-made diffs are copied
 * through. Failed appends aren't handled on the spot but show in list.failed, read at the end.
 */
#include "common.h"
#include "event_item_internal.h"
#include "json_input_internal.h"

#include <initializer_list>

namespace pelko::native {
namespace {

bool continuation(std::uint8_t c) {
    return c >= 0x80 && c <= 0xbf;
}

bool is_string(const pelko_json_value* value) {
    return value != nullptr && value->kind == PELKO_JSON_STRING;
}

// The lines of a text as the hunk sees them: trailing newlines dropped, then split at every
// newline. They are walked in place, never collected.
struct Lines {
    const std::uint8_t* data;
    std::size_t length; // without the trailing newlines
    std::size_t count;

    Lines(const std::uint8_t* text, std::size_t full) : data(text), length(full), count(0) {
        while (length > 0 && data[length - 1] == '\n')
            --length;
        // Tests the full length, not the trimmed one: empty text has 0 lines, but "\n" has 1 empty
        // line. "a\nb\n" is trimmed to 3 bytes and has 2.
        if (full == 0)
            return;
        count = 1;
        for (std::size_t i = 0; i < length; ++i)
            count += data[i] == '\n' ? 1 : 0;
    }
};

struct LineView {
    const std::uint8_t* data;
    std::size_t length;
};

// Front to back.
struct Forward {
    const Lines& lines;
    std::size_t at = 0;
    LineView next() {
        const std::uint8_t* start = lines.data + at;
        const auto* nl =
            static_cast<const std::uint8_t*>(std::memchr(start, '\n', lines.length - at));
        const std::size_t n =
            nl == nullptr ? lines.length - at : static_cast<std::size_t>(nl - start);
        // After the last line this is one past the length, and another call would wrap the
        // unsigned lines.length - at. So next() may be called at most lines.count times.
        at += n + 1;
        return LineView{start, n};
    }
};

// Back to front.
struct Backward {
    const Lines& lines;
    std::size_t end;
    explicit Backward(const Lines& l) : lines(l), end(l.length) {}
    LineView next() {
        std::size_t start = end;
        while (start > 0 && lines.data[start - 1] != '\n')
            --start;
        const LineView line{lines.data + start, end - start};
        // Steps over the newline in front of this line: in "a\nb" end goes from 3 to 1 and then to
        // 0.
        end = start == 0 ? 0 : start - 1;
        return line;
    }
};

bool same(LineView a, LineView b) {
    return bytes_equal(a.data, a.length, b.data, b.length);
}

bool emit(ByteList& list, char mark, LineView line) {
    list.push(static_cast<std::uint8_t>(mark));
    list.append(line.data, line.length);
    return list.push('\n');
}

bool hunk_header(ByteList& list, std::size_t old_start, std::size_t old_count,
                 std::size_t new_start, std::size_t new_count) {
    list.append("@@ -");
    list.decimal(old_start);
    list.push(',');
    list.decimal(old_count);
    list.append(" +");
    list.decimal(new_start);
    list.push(',');
    list.decimal(new_count);
    return list.append(" @@\n");
}

void file_header(ByteList& list, const pelko_json_value* entry, bool several) {
    const pelko_json_value* path = json_member(entry, "path");
    if (!several || !is_string(path))
        return;
    list.append("--- a/");
    list.append(path->text, path->length);
    list.append("\n+++ b/");
    list.append(path->text, path->length);
    list.push('\n');
}

// A diff text as it came, ending with a newline.
void whole_diff(ByteList& list, const pelko_json_value* diff) {
    list.append(diff->text, diff->length);
    if (diff->length == 0 || diff->text[diff->length - 1] != '\n')
        list.push('\n');
}

bool starts_with_hunk(const pelko_json_value* diff) {
    return diff->length >= 2 && diff->text[0] == '@' && diff->text[1] == '@';
}

// A side that is null or not a string counts as having no lines. Callers pass nullptr to get a
// hunk of additions or removals alone.
void hunk_of(ByteList& list, const pelko_json_value* old_text, const pelko_json_value* new_text) {
    const bool old_ok = is_string(old_text);
    const bool new_ok = is_string(new_text);
    line_diff(list, old_ok ? old_text->text : nullptr, old_ok ? old_text->length : 0,
              new_ok ? new_text->text : nullptr, new_ok ? new_text->length : 0);
}

// A pair of direct string members, the one shape several edit tools share.
bool string_pair(ByteList& list, const pelko_json_value* object, const char* old_name,
                 const char* new_name) {
    const pelko_json_value* old_text = json_member(object, old_name);
    const pelko_json_value* new_text = json_member(object, new_name);
    if (!is_string(old_text) || !is_string(new_text))
        return false;
    // True means that the shape matched, not that something was written: two equal strings append
    // nothing, yet the caller stops there.
    hunk_of(list, old_text, new_text);
    return true;
}

void change_list(ByteList& list, const pelko_json_value* changes) {
    if (changes->kind != PELKO_JSON_ARRAY)
        return;
    const bool several = changes->count > 1;
    for (const pelko_json_value* e = changes->child; e != nullptr; e = e->next) {
        const pelko_json_value* diff = json_member(e, "diff");
        if (e->kind != PELKO_JSON_OBJECT || !is_string(diff))
            continue;
        file_header(list, e, several);
        const pelko_json_value* kind = json_member(e, "kind");
        const pelko_json_value* type = kind != nullptr && kind->kind == PELKO_JSON_OBJECT
                                           ? json_member(kind, "type")
                                           : nullptr;
        const bool add = is_string(type) && text_equals(type->text, type->length, "add");
        const bool remove = is_string(type) && text_equals(type->text, type->length, "delete");
        // An added or deleted file may come as plain content, which becomes a one-sided hunk:
        // "x\ny" under "add" gives "@@ -0,0 +1,2 @@" and two + lines. Text that already begins
        // with @@ is copied instead.
        if (add && !starts_with_hunk(diff)) {
            hunk_of(list, nullptr, diff);
        } else if (remove && !starts_with_hunk(diff)) {
            hunk_of(list, diff, nullptr);
        } else {
            whole_diff(list, diff);
        }
    }
}

void content_list(ByteList& list, const pelko_json_value* content) {
    const bool several = content->count > 1;
    for (const pelko_json_value* e = content->child; e != nullptr; e = e->next) {
        const pelko_json_value* type = json_member(e, "type");
        if (e->kind != PELKO_JSON_OBJECT || !is_string(type) ||
            !text_equals(type->text, type->length, "diff")) {
            continue;
        }
        file_header(list, e, several);
        hunk_of(list, json_member(e, "oldText"), json_member(e, "newText"));
    }
}

// The shapes are tried in a fixed order and the first match decides, even if it writes nothing.
// The early tests read data itself, the later ones use find_member, so moving those up could let a
// nested value win over a direct one.
void build_diff(ByteList& list, const pelko_event_text* name, const pelko_json_value* data) {
    if (string_pair(list, data, "old_string", "new_string") ||
        string_pair(list, data, "oldString", "newString")) {
        return;
    }
    // Once edits is present, no later shape is tried. Each pair gives its own hunk, with line
    // numbers counted within its strings, not within the file.
    if (const pelko_json_value* edits = json_member(data, "edits"); !absent(edits)) {
        if (edits->kind != PELKO_JSON_ARRAY)
            return;
        for (const pelko_json_value* e = edits->child; e != nullptr; e = e->next) {
            if (!string_pair(list, e, "old_string", "new_string"))
                string_pair(list, e, "oldString", "newString");
        }
        return;
    }
    if (name != nullptr && name->present &&
        (text_equals(name->data, name->length, "Write") ||
         text_equals(name->data, name->length, "NotebookEdit"))) {
        const pelko_json_value* content = json_member(data, "content");
        if (!is_string(content))
            content = json_member(data, "new_source");
        if (is_string(content)) {
            hunk_of(list, nullptr, content);
            return;
        }
    }
    if (const pelko_json_value* changes = find_member(data, {"changes"}); changes != nullptr) {
        change_list(list, changes);
        return;
    }
    if (const pelko_json_value* content = find_member(data, {"content"});
        content != nullptr && content->kind == PELKO_JSON_ARRAY && content->count > 0) {
        content_list(list, content);
        return;
    }
    if (const pelko_json_value* diff = find_member(data, {"diff"}); is_string(diff))
        whole_diff(list, diff);
}

pelko_bounded_text out_of_memory() {
    return pelko_bounded_text{nullptr, 0, PELKO_LINE_OUT_OF_MEMORY};
}

bool allocator_ok(const pelko_allocator* allocator) {
    return allocator != nullptr && allocator->allocate != nullptr && allocator->release != nullptr;
}

// Depth-first: the names are tried on this object in their order, then its children are entered
// one by one. A later name here beats an earlier one deeper down, and a match inside the first
// child beats a direct member of the second. From depth 0 this covers the object and two levels of
// nested objects; arrays aren't entered.
const pelko_json_value* search(const pelko_json_value* value, const pelko_native_bytes* names,
                               std::size_t count, std::uint32_t depth) {
    if (value == nullptr || value->kind != PELKO_JSON_OBJECT || depth >= 3)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const pelko_json_value* m = json_member(value, names[i].data, usize(names[i].length));
        if (!absent(m))
            return m;
    }
    for (const pelko_json_value* m = value->child; m != nullptr; m = m->next) {
        // A review block attached by the host is about the tool, not its input.
        if (text_equals(m->name, m->name_length, "pelkoReview"))
            continue;
        if (const pelko_json_value* found = search(m, names, count, depth + 1); found != nullptr)
            return found;
    }
    return nullptr;
}

} // namespace

const pelko_json_value* find_member(const pelko_json_value* value,
                                    std::initializer_list<const char*> names) {
    pelko_native_bytes parts[3];
    std::size_t n = 0;
    for (const char* name : names) {
        if (n == 3)
            break;
        parts[n++] = pelko_native_bytes{reinterpret_cast<const std::uint8_t*>(name),
                                        static_cast<std::ptrdiff_t>(std::strlen(name))};
    }
    return search(value, parts, n, 0);
}

// Releases the list on every path, so it is spent afterwards. The returned block has exactly n
// bytes and no terminating zero.
pelko_bounded_text bounded_text_finish(ByteList& list, std::size_t limit, bool keep_end) {
    if (list.failed) {
        list.release();
        return out_of_memory();
    }
    std::size_t start = 0;
    std::size_t end = list.length;
    if (list.length > limit) {
        if (keep_end) {
            // Moves forward off a split character. With a limit of 4, the 6 bytes of "aéxyz" would
            // start at byte 2, the second half of é, so "xyz" is kept.
            start = list.length - limit;
            while (start < list.length && continuation(list.data[start]))
                ++start;
        } else {
            end = limit;
            // Prefers to cut after the last newline that fits: "abc\ndefghi" with a limit of 8
            // becomes "abc\n". Without one the cut stays at the limit.
            for (std::size_t i = limit; i > 0; --i) {
                if (list.data[i - 1] == '\n') {
                    end = i;
                    break;
                }
            }
            // list.data[end] is the first byte left out, and it exists because end is at most
            // limit, which is below list.length here.
            while (end > 0 && continuation(list.data[end]))
                --end;
        }
    }
    const std::size_t n = end - start;
    // Empty or invalid text gives a null pointer with status 0, which keeps it apart from running
    // out of memory.
    if (n == 0 || !utf8_valid(list.data + start, n)) {
        list.release();
        return pelko_bounded_text{nullptr, 0, 0};
    }
    auto* out = static_cast<std::uint8_t*>(list.allocator.allocate(list.allocator.context, n, 1));
    if (out == nullptr) {
        list.release();
        return out_of_memory();
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = list.data[start + i];
        out[i] = c == 0 ? ' ' : c;
    }
    list.release();
    return pelko_bounded_text{out, n, 0};
}

// Counts the equal lines at the front (p) and at the back (s) and treats all between as changed,
// in a single hunk, even if some lines there are equal. For "a\nb\nc" against "a\nX\nc", p and s
// are 1 and the header is "@@ -1,3 +1,3 @@".
bool line_diff(ByteList& list, const std::uint8_t* old_text, std::size_t old_length,
               const std::uint8_t* new_text, std::size_t new_length) {
    const Lines a(old_text, old_length);
    const Lines b(new_text, new_length);
    std::size_t p = 0;
    {
        Forward fa{a}, fb{b};
        while (p < a.count && p < b.count && same(fa.next(), fb.next()))
            ++p;
    }
    // Also taken for "a" against "a\n", since Lines drops the trailing newline.
    if (p == a.count && p == b.count)
        return !list.failed;
    std::size_t s = 0;
    {
        Backward ba(a), bb(b);
        // Keeps the suffix off lines the prefix has claimed. For "x" against "x\nx", p is 1 and
        // most is 0; without this bound the one old line would count as both.
        const std::size_t most = (a.count - p) < (b.count - p) ? a.count - p : b.count - p;
        while (s < most && same(ba.next(), bb.next()))
            ++s;
    }
    const std::size_t c = p < 3 ? 0 : p - 3;
    const std::size_t t = s < 3 ? s : 3;
    const std::size_t old_count = (a.count - s + t) - c;
    const std::size_t new_count = (b.count - s + t) - c;
    // In unified diffs an empty side names the line before it, so a new file has -0,0.
    hunk_header(list, old_count == 0 ? c : c + 1, old_count, new_count == 0 ? c : c + 1, new_count);
    Forward fa{a};
    // Forward can't jump, so the lines before c are read and dropped.
    for (std::size_t i = 0; i < a.count - s; ++i) {
        const LineView line = fa.next();
        if (i >= c)
            emit(list, i < p ? ' ' : '-', line);
    }
    Forward fb{b};
    // The shared front was written above, so output starts at p. The closing context comes from
    // the new text, and as t is at most s, the walk stays within b.count.
    for (std::size_t i = 0; i < b.count - s + t; ++i) {
        const LineView line = fb.next();
        if (i >= p)
            emit(list, i < b.count - s ? '+' : ' ', line);
    }
    return !list.failed;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" const pelko_json_value* pelko_json_find_member(const pelko_json_value* value,
                                                          const pelko_native_bytes* names,
                                                          size_t count, uint32_t depth) {
    if (names == nullptr || count < 1 || count > 3)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        if (!range_ok(names[i].data, names[i].length))
            return nullptr;
    }
    // The caller's depth shortens the search: 2 looks at value alone, 3 finds nothing.
    return search(value, names, count, depth);
}

extern "C" pelko_bounded_text pelko_projection_command_text(const pelko_allocator* allocator,
                                                            uint32_t kind,
                                                            const pelko_event_text* name,
                                                            const pelko_json_value* data) {
    if (!allocator_ok(allocator))
        return out_of_memory();
    ByteList list(*allocator);
    // A member of another kind leaves the text empty; the name stands in only when neither member
    // is found.
    if (const pelko_json_value* found = find_member(data, {"command", "cmd"}); found != nullptr) {
        if (found->kind == PELKO_JSON_STRING) {
            list.append(found->text, found->length);
        } else if (found->kind == PELKO_JSON_ARRAY) {
            for (const pelko_json_value* e = found->child; e != nullptr; e = e->next) {
                if (e->kind != PELKO_JSON_STRING)
                    continue;
                if (e != found->child)
                    list.push(' ');
                list.append(e->text, e->length);
            }
        }
    } else if (kind == PELKO_KIND_COMMAND && name != nullptr && name->present) {
        list.append(name->data, name->length);
    }
    return bounded_text_finish(list, PELKO_TOOL_COMMAND_MAX, false);
}

extern "C" pelko_bounded_text pelko_projection_tool_output(const pelko_allocator* allocator,
                                                           const pelko_json_value* data) {
    if (!allocator_ok(allocator))
        return out_of_memory();
    ByteList list(*allocator);
    const pelko_json_value* found = find_member(data, {"aggregatedOutput", "output", "stdout"});
    if (is_string(found))
        list.append(found->text, found->length);
    // Long output keeps its end, while commands and diffs keep their beginning.
    return bounded_text_finish(list, PELKO_TOOL_OUTPUT_MAX, true);
}

extern "C" pelko_bounded_text pelko_projection_edit_diff(const pelko_allocator* allocator,
                                                         const pelko_event_text* name,
                                                         const pelko_json_value* data) {
    if (!allocator_ok(allocator))
        return out_of_memory();
    ByteList list(*allocator);
    if (data != nullptr && data->kind == PELKO_JSON_OBJECT)
        build_diff(list, name, data);
    return bounded_text_finish(list, PELKO_TOOL_DIFF_MAX, false);
}

extern "C" void pelko_bounded_text_release(const pelko_allocator* allocator,
                                           pelko_bounded_text* text) {
    if (text == nullptr || !allocator_ok(allocator))
        return;
    // The length goes back with the pointer, so text must be unchanged since it was returned, and
    // the allocator the same.
    give_back(*allocator, text->data, text->length);
    *text = pelko_bounded_text{};
}
