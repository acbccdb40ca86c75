/*
 * Parses JSON text into a tree whose object members are sorted by name, and writes such a tree out
 * compactly. Reading checks the nesting depth, parses into the caller's memory, refuses repeated
 * names and only then sorts, because the recursive steps rely on the bounded depth. Writing keeps
 * the order it finds, so the output is canonical only for a tree that has been sorted first.
 */
#include "json_canonical_internal.h"

#include <cstring>
#include <pelko/json_canonical.h>

namespace pelko::native {
namespace {

using Node = pelko_json_value;

// Equal names count as in order, so a tie takes the left node and the sort stays stable.
bool name_before(const Node* a, const Node* b) {
    return json_name_compare(a->name, a->name_length, b->name, b->name_length) <= 0;
}

// A stable merge sort of a member list by name; needs no memory beyond the links.
const Node* sort_members(const Node* head, std::uint32_t count) {
    // The count has to match the length of the list, since the split below follows that many links
    // without checking for the end.
    if (count < 2)
        return head;
    const std::uint32_t half = count / 2;
    const Node* split = head;
    for (std::uint32_t i = 1; i < half; ++i)
        split = split->next;
    const Node* second = split->next;
    // Cutting the list here lets each half end in null, which the merge loop depends on. For b, a,
    // c the halves are b and a, c.
    const_cast<Node*>(split)->next = nullptr;
    const Node* a = sort_members(head, half);
    const Node* b = sort_members(second, count - half);
    const Node* out = nullptr;
    const Node** tail = &out;
    while (a != nullptr && b != nullptr) {
        // A reference to whichever list head comes first, so advancing it below moves that list
        // on.
        const Node*& pick = name_before(a, b) ? a : b;
        *tail = pick;
        // The tail is taken before the head moves; afterwards the link would belong to the wrong
        // node.
        tail = &const_cast<Node*>(pick)->next;
        pick = pick->next;
    }
    *tail = a != nullptr ? a : b;
    return out;
}

// Sorts an object's own members, then descends into the children. Array elements keep their order,
// which carries meaning in JSON. The recursion is as deep as the value.
void order_members(Node* value) {
    if (value->kind == PELKO_JSON_OBJECT)
        value->child = sort_members(value->child, value->count);
    if (value->kind == PELKO_JSON_OBJECT || value->kind == PELKO_JSON_ARRAY) {
        for (const Node* c = value->child; c != nullptr; c = c->next)
            order_members(const_cast<Node*>(c));
    }
}

} // namespace

int json_name_compare(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                      std::size_t b_length) {
    const std::size_t n = a_length < b_length ? a_length : b_length;
    // With an empty name the pointer may be null, which memcmp must not be given even for 0 bytes.
    if (n != 0) {
        if (const int c = std::memcmp(a, b, n); c != 0)
            return c;
    }
    // The common part is equal, so length decides: "ab" comes before "abc", while "b" comes after
    // both.
    return a_length < b_length ? -1 : (a_length > b_length ? 1 : 0);
}

std::uint32_t pelko_projection_validate_item(JsonWriter& writer, const pelko_json_value* value) {
    switch (pelko_json_kind(value)) {
    case PELKO_JSON_NULL:
        writer.null();
        break;
    case PELKO_JSON_BOOL:
        writer.boolean(value->integer != 0);
        break;
    case PELKO_JSON_INTEGER:
    case PELKO_JSON_FLOAT:
    case PELKO_JSON_BIG_INTEGER:
        // Numbers go out from their stored text instead of a converted value, so big integers and
        // fractions lose no digits here.
        writer.numberText(value->text, value->length);
        break;
    case PELKO_JSON_STRING:
        writer.string(value->text, value->length);
        break;
    case PELKO_JSON_ARRAY:
    case PELKO_JSON_OBJECT: {
        const bool object = value->kind == PELKO_JSON_OBJECT;
        object ? writer.beginObject() : writer.beginArray();
        // Tests the writer before each child, so a full buffer ends the walk early instead of
        // visiting the remaining members.
        for (const Node* c = value->child; c != nullptr && !writer.failed(); c = c->next) {
            if (object)
                writer.key(c->name, c->name_length);
            if (pelko_projection_validate_item(writer, c) != 0)
                return PELKO_JSON_SCRATCH_FULL;
        }
        object ? writer.endObject() : writer.endArray();
        break;
    }
    default:
        break;
    }
    return writer.failed() ? PELKO_JSON_SCRATCH_FULL : 0;
}

std::uint32_t pelko_json_leave(JsonWriter& writer) {
    writer.endObject();
    return writer.failed() ? PELKO_JSON_SCRATCH_FULL : 0;
}

} // namespace pelko::native

extern "C" void pelko_json_read_canonical(pelko_json_canonical* result,
                                          pelko_json_allocator* allocator, const uint8_t* text,
                                          size_t length) {
    using namespace pelko::native;
    // With a result to write to, refusal is the default set next, and each early return below
    // relies on it.
    if (result == nullptr)
        return;
    *result = {nullptr, PELKO_JSON_CANONICAL_REFUSED};
    if (allocator == nullptr || (text == nullptr && length != 0) ||
        allocator->used > allocator->size || (allocator->base == nullptr && allocator->size != 0))
        return;
    // Closers never take the depth below 0: the parser refuses such a text.
    if (scan_nesting(text, length, PELKO_JSON_CANONICAL_DEPTH, true) != NestingScan::ok)
        return;
    // Works on a copy of the fill mark, so a failed read leaves the allocator's mark where it was
    // and the space can be used again.
    Arena arena{allocator->base, allocator->size, allocator->used};
    const pelko_json_value* root = nullptr;
    std::uint32_t error = json_parse_deep(arena, text, length, PELKO_JSON_CANONICAL_DEPTH, &root);
    if (error == 0)
        error = json_repeated_member(arena, root);
    // Lack of room, in the parse or in the search for repeated names, is reported apart from
    // refused text, because the same text may succeed with more memory.
    if (error == PELKO_JSON_SCRATCH_FULL) {
        result->code = PELKO_JSON_CANONICAL_NO_MEMORY;
        return;
    }
    if (error != 0)
        return;
    // Sorting relinks the nodes in place and takes no further memory.
    order_members(const_cast<pelko_json_value*>(root));
    // Committed only on success, so later allocations do not overwrite the returned tree, which
    // lives in the caller's memory.
    allocator->used = arena.used;
    *result = {root, PELKO_JSON_CANONICAL_OK};
}
