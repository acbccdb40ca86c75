/*
 * Folds one normalized event into the kept version of its item and turns the merged body into the
 * states shown for it. A merge writes a new body with its own copies of the texts and only reads
 * the old one, so the caller can still use the old version if the merge fails. Publishing then
 * derives step and request states from the body plus a pending flag supplied by the caller. The
 * published item borrows its texts from the body, so the body has to stay alive and unreleased as
 * long as the item is read.
 */
#include "common.h"
#include "event_item_internal.h"
#include "json_writer.h"

#include <initializer_list>

namespace pelko::native {
namespace {

// Unknown counts as final here, as do completed, failed and denied; an absent status does not.
bool final_status(const pelko_event_word& status) {
    return status.present && status.value != PELKO_TOOL_PENDING &&
           status.value != PELKO_TOOL_RUNNING;
}

// Shells report death by signal as 128 plus the signal number: 130 is SIGINT (2), 137 SIGKILL (9),
// 143 SIGTERM (15).
bool stop_code(std::int64_t code) {
    return code == 130 || code == 137 || code == 143;
}

// Both words have to be present, since an absent word's value says nothing.
bool control_is(const pelko_normalized_event& e, std::uint8_t control, std::uint8_t tool) {
    return e.control_status.present && e.control_status.value == control && e.tool_status.present &&
           e.tool_status.value == tool;
}

// The host's delivery reports of an answer: it was handed to the agent, or it was rejected.
bool answer_sent(const pelko_normalized_event& e) {
    return e.kind == PELKO_KIND_CONTROL && e.request_id.present &&
           control_is(e, PELKO_CONTROL_REQUEST, PELKO_TOOL_RUNNING);
}

bool answer_rejected(const pelko_normalized_event& e) {
    return e.kind == PELKO_KIND_CONTROL && e.request_id.present &&
           control_is(e, PELKO_CONTROL_FAILED, PELKO_TOOL_FAILED);
}

// Unlike the two delivery reports above, this needs no request id.
bool control_closes(const pelko_normalized_event& e) {
    return e.kind == PELKO_KIND_CONTROL && e.control_status.present &&
           (e.control_status.value == PELKO_CONTROL_SUCCESS ||
            e.control_status.value == PELKO_CONTROL_CANCELLED);
}

// A control that settles a request rather than describing an item of its own.
bool settling(const pelko_normalized_event& e) {
    return control_closes(e) || answer_sent(e) || answer_rejected(e);
}

// The line's word wins, then the kept one, then an absent word.
pelko_event_word either(const pelko_event_word& line, const pelko_event_word* kept) {
    if (line.present)
        return line;
    return kept != nullptr ? *kept : pelko_event_word{};
}

// Tool status of the merged item, or false when the line contradicts a settled one.
bool merged_tool_status(const pelko_event_word* kept, const pelko_event_word& line,
                        pelko_event_word* out) {
    // A status that is not final gives way to whatever the line reports. Running then completed
    // gives completed, while completed then failed is a contradiction.
    const pelko_event_word t = kept != nullptr ? *kept : pelko_event_word{};
    if (!line.present || !final_status(t) || line.value == t.value) {
        *out = line.present && !final_status(t) ? line : t;
        return true;
    }
    // A late or vague report cannot reopen a settled step: completed followed by running stays
    // completed.
    if (line.value == PELKO_TOOL_PENDING || line.value == PELKO_TOOL_RUNNING ||
        line.value == PELKO_TOOL_UNKNOWN) {
        *out = t;
        return true;
    }
    // "unknown" is what a turn's end leaves on an unfinished tool; a later report may settle it.
    if (t.value == PELKO_TOOL_UNKNOWN) {
        *out = line;
        return true;
    }
    // Two different final statuses remain, and neither may silently replace the other.
    return false;
}

// Holds references for the length of one merge and owns nothing itself. What it allocates is
// stored in the body at once, so the caller can free a half-built result by releasing the body.
class Merge {
  public:
    Merge(pelko_item_body& body, const pelko_allocator& allocator, const pelko_normalized_event& e,
          const pelko_item_body* kept)
        : body_(body), allocator_(allocator), e_(e), kept_(kept) {}

    // Returns 0 or the reason the line is refused. Texts and details come before the plain fields,
    // but the order matters only where a step reads what an earlier one stored; the inherited
    // values are read from the kept version, not from the new body.
    std::uint16_t run() {
        // Cleared before anything can fail, because the release after a failure walks all texts of
        // the body.
        body_ = pelko_item_body{};
        const bool settles = e_.kind == PELKO_KIND_APPROVAL_CANCELLED || settling(e_);
        pelko_event_word tool_status{};
        // Checked before the first allocation, so a conflicting line costs no copies.
        if (!merged_tool_status(kept_ ? &kept_->tool_status : nullptr, e_.tool_status,
                                &tool_status)) {
            return PELKO_LINE_CONFLICTING_TOOL_STATUS;
        }
        // A settling event describes a request that already exists, so the item stays a question
        // or approval instead of turning into a control. With nothing kept, the event's own kind
        // is all there is.
        body_.kind = settles && kept_ != nullptr ? kept_->kind : e_.kind;
        body_.provider = e_.provider;
        body_.server_side = e_.server_side;
        body_.tool_status = tool_status;
        if (!texts(settles) || !details(settles, tool_status))
            return PELKO_LINE_OUT_OF_MEMORY;
        // For these words silence in the line means no change, so the earlier value carries over.
        body_.role = either(e_.role, kept_ ? &kept_->role : nullptr);
        body_.origin = either(e_.origin, kept_ ? &kept_->origin : nullptr);
        body_.can_approve = either(e_.can_approve, kept_ ? &kept_->can_approve : nullptr);
        body_.risk = either(e_.risk, kept_ ? &kept_->risk : nullptr);
        if (e_.notice.present) {
            body_.notice = e_.notice;
        } else if (kept_ != nullptr) {
            body_.notice = kept_->notice;
        }
        // A closing event without a phase of its own drops the kept one, since the phase described
        // a request that is now over.
        if (e_.phase.present) {
            body_.phase = e_.phase;
        } else if (e_.kind != PELKO_KIND_APPROVAL_CANCELLED && !control_closes(e_) &&
                   kept_ != nullptr) {
            body_.phase = kept_->phase;
        }
        // The exit status is taken from this line alone; unlike the exit code, it is not
        // inherited.
        body_.has_exit_status = e_.has_exit_status;
        body_.exit_status = e_.has_exit_status ? e_.exit_status : 0;
        // The first known time sticks. Later lines must not move it, because durations and retry
        // times are counted from it.
        if (kept_ != nullptr && kept_->has_admitted_at) {
            body_.has_admitted_at = 1;
            body_.admitted_at = kept_->admitted_at;
        } else if (e_.has_at) {
            body_.has_admitted_at = 1;
            body_.admitted_at = e_.at;
        }
        // A delivery report means something only for a request already held; without one, delivery
        // stays absent.
        if (kept_ != nullptr && (answer_sent(e_) || answer_rejected(e_))) {
            body_.delivery = pelko_event_word{
                1, static_cast<std::uint8_t>(answer_sent(e_) ? PELKO_DELIVERY_SENT
                                                             : PELKO_DELIVERY_REJECTED)};
        } else if (kept_ != nullptr) {
            body_.delivery = kept_->delivery;
        }
        return decision() ? 0 : PELKO_LINE_OUT_OF_MEMORY;
    }

  private:
    // Copies even an unchanged text, because each body releases its own texts and sharing a
    // pointer with the kept version would free it twice.
    bool take(const pelko_event_text& line, const pelko_item_text* kept, pelko_item_text* out) {
        if (line.present)
            return copy_text(allocator_, line.data, line.length, out);
        if (kept != nullptr)
            return copy_text(allocator_, kept->data, kept->length, out);
        return true;
    }

    // Having no kept version is a success and leaves the text empty.
    bool keep(const pelko_item_text* kept, pelko_item_text* out) {
        return kept == nullptr || copy_text(allocator_, kept->data, kept->length, out);
    }

    bool texts(bool settles) {
        const pelko_item_body* k = kept_;
        // The settling event may come from a later turn, so the request keeps the turn it was
        // raised in.
        if (settles && k != nullptr) {
            if (!keep(&k->turn_id, &body_.turn_id))
                return false;
        } else if (!copy_text(allocator_, e_.turn_id.data, e_.turn_id.length, &body_.turn_id)) {
            return false;
        }
        // Stops at the first failed copy; the texts copied until then are already in the body and
        // are released with it.
        return take(e_.name, k ? &k->name : nullptr, &body_.name) &&
               take(e_.request_id, k ? &k->request_id : nullptr, &body_.request_id) &&
               take(e_.parent_tool_id, k ? &k->parent_tool_id : nullptr, &body_.parent_tool_id) &&
               take(e_.tool_id, k ? &k->tool_id : nullptr, &body_.tool_id) &&
               take(e_.review_reason, k ? &k->review_reason : nullptr, &body_.review_reason) &&
               take(e_.risk_reason, k ? &k->risk_reason : nullptr, &body_.risk_reason) &&
               take(e_.risk_action, k ? &k->risk_action : nullptr, &body_.risk_action) &&
               take(e_.path, k ? &k->path : nullptr, &body_.path) && detail();
    }

    bool detail() {
        // A line without data keeps the old detail, and a new item gets the JSON literal null, so
        // the detail is still a JSON value.
        if (e_.data == nullptr) {
            if (kept_ != nullptr)
                return keep(&kept_->detail, &body_.detail);
            static constexpr std::uint8_t kNull[] = {'n', 'u', 'l', 'l'};
            return copy_text(allocator_, kNull, sizeof kNull, &body_.detail);
        }
        // The value is written twice: once to count its bytes, then into a block of that size. The
        // length stored is thus also the size handed back on release, and both passes have to
        // produce the same output.
        JsonWriter measure = JsonWriter::measuring();
        measure.value(e_.data);
        const std::size_t n = measure.length();
        auto* out = static_cast<std::uint8_t*>(allocator_.allocate(allocator_.context, n, 1));
        if (out == nullptr)
            return false;
        JsonWriter writer(out, n);
        writer.value(e_.data);
        body_.detail = pelko_item_text{out, n};
        return true;
    }

    // Replaces a kept text with a freshly extracted one unless the line had nothing to show.
    bool extracted(pelko_bounded_text text, const pelko_item_text* kept, pelko_item_text* out) {
        // A reason other than 0 is treated as a failed extraction and ends the merge as out of
        // memory.
        if (text.reason != 0)
            return false;
        if (text.length != 0) {
            *out = pelko_item_text{text.data, text.length};
            return true;
        }
        return keep(kept, out);
    }

    bool details(bool settles, const pelko_event_word& tool_status) {
        const pelko_item_body* k = kept_;
        // Data on a settling event concerns the answer, not the step, so it must not overwrite the
        // command, diff, output or numbers of the item.
        const bool extract = e_.data != nullptr && !settles;
        if (extract) {
            const pelko_event_text* name = e_.name.present ? &e_.name : nullptr;
            if (!extracted(pelko_projection_command_text(&allocator_, e_.kind, name, e_.data),
                           k ? &k->command : nullptr, &body_.command) ||
                !extracted(pelko_projection_edit_diff(&allocator_, name, e_.data),
                           k ? &k->diff : nullptr, &body_.diff) ||
                !extracted(pelko_projection_tool_output(&allocator_, e_.data),
                           k ? &k->output : nullptr, &body_.output)) {
                return false;
            }
        } else if (k != nullptr) {
            if (!keep(&k->command, &body_.command) || !keep(&k->diff, &body_.diff) ||
                !keep(&k->output, &body_.output)) {
                return false;
            }
        }
        // Kept numbers are put in first, so the line's data below replaces them only when it holds
        // a usable value.
        if (k != nullptr) {
            body_.has_exit_code = k->has_exit_code;
            body_.exit_code = k->exit_code;
            body_.has_duration = k->has_duration;
            body_.duration = k->duration;
        }
        std::int64_t number = 0;
        // The range makes the narrowing cast below lossless.
        if (extract && read_signed_number(find_member(e_.data, {"exitCode", "exit_code", "exit"}),
                                          INT32_MIN, INT32_MAX, &number)) {
            body_.has_exit_code = 1;
            body_.exit_code = static_cast<std::int32_t>(number);
        }
        // A duration reported by the line beats both the kept one and the measured one, and a
        // negative one is not accepted.
        if (extract &&
            read_signed_number(find_member(e_.data, {"durationMs"}), 0, INT64_MAX, &number)) {
            body_.has_duration = 1;
            body_.duration = number;
        } else if (!body_.has_duration && final_status(tool_status) &&
                   !(k != nullptr && final_status(k->tool_status)) && e_.has_at) {
            // A step that settles with this line lasted from its admission until now.
            const std::int64_t since =
                k != nullptr && k->has_admitted_at ? e_.at - k->admitted_at : 0;
            body_.has_duration = 1;
            body_.duration = since < 0 ? 0 : since;
        }
        return true;
    }

    // Settles the outcome once. After a decision later events keep it, except a rejected answer,
    // which clears it and lets the next one decide again.
    bool decision() {
        const pelko_item_body* k = kept_;
        if (answer_rejected(e_)) {
            // The host turned the answer down, so the request is open again.
            body_.outcome = pelko_event_word{};
            return true;
        }
        bool decided = false;
        std::uint8_t outcome = 0;
        // Withdrawal applies only to an undecided request: cancelling an approval that was already
        // approved leaves it approved. A cancellation seen before its request still records the
        // withdrawal.
        if (e_.kind == PELKO_KIND_APPROVAL_CANCELLED) {
            if (k == nullptr || !k->outcome.present) {
                decided = true;
                outcome = PELKO_OUTCOME_WITHDRAWN;
            }
        } else if (k != nullptr &&
                   (k->kind == PELKO_KIND_QUESTION || k->kind == PELKO_KIND_APPROVAL) &&
                   !k->outcome.present && !answer_sent(e_)) {
            // An answer that was merely sent does not reach this point, because handing it over is
            // not yet a decision. Cancellation is tested first, so it outweighs an outcome carried
            // by the same event.
            const bool control = e_.kind == PELKO_KIND_CONTROL && e_.control_status.present;
            if (control && e_.control_status.value == PELKO_CONTROL_CANCELLED) {
                decided = true;
                outcome = PELKO_OUTCOME_WITHDRAWN;
            } else if (control && e_.control_status.value == PELKO_CONTROL_SUCCESS) {
                decided = true;
                // Success without a stated outcome tells only that the request is over, hence
                // closed.
                outcome = e_.outcome.present ? e_.outcome.value : PELKO_OUTCOME_CLOSED;
            } else if (e_.outcome.present) {
                decided = true;
                outcome = e_.outcome.value;
            }
        }
        // Nothing new was decided, so the whole earlier decision is copied as a unit, including
        // its time and origin.
        if (!decided) {
            if (k == nullptr)
                return true;
            body_.outcome = k->outcome;
            body_.has_decided_at = k->has_decided_at;
            body_.decided_at = k->decided_at;
            body_.decided_locally = k->decided_locally;
            return keep(&k->decided_by, &body_.decided_by) && keep(&k->answer, &body_.answer);
        }
        body_.outcome = pelko_event_word{1, outcome};
        // The decision time is this event's time, or absent if the event has none; the admission
        // time is not used in its place.
        body_.has_decided_at = e_.has_at;
        body_.decided_at = e_.has_at ? e_.at : 0;
        body_.decided_locally = e_.decided_locally.present ? e_.decided_locally.value : 0;
        // Nobody answered a withdrawn or closed request, so author and answer stay empty.
        if (outcome == PELKO_OUTCOME_WITHDRAWN || outcome == PELKO_OUTCOME_CLOSED)
            return true;
        return copy_text(allocator_, e_.decided_by.data, e_.decided_by.length, &body_.decided_by) &&
               copy_text(allocator_, e_.answer.data, e_.answer.length, &body_.answer);
    }

    pelko_item_body& body_;
    const pelko_allocator& allocator_;
    const pelko_normalized_event& e_;
    const pelko_item_body* kept_;
};

// Clearing the text after giving it back leaves no pointer to freed memory in the body.
void release_text(const pelko_allocator& allocator, pelko_item_text& text) {
    give_back(allocator, text.data, text.length);
    text = pelko_item_text{};
}

// The value e is read only where has_e is true, so an unknown exit code is not mistaken for 0.
std::uint32_t step_state(const pelko_item_body& body, bool has_e, std::int64_t e, bool pending) {
    switch (body.kind) {
    case PELKO_KIND_TOOL_CALL:
    case PELKO_KIND_TOOL_RESULT:
    case PELKO_KIND_FILE_EDIT:
    case PELKO_KIND_COMMAND:
        if (!body.tool_status.present)
            return PELKO_STATE_NONE;
        switch (body.tool_status.value) {
        case PELKO_TOOL_PENDING:
        case PELKO_TOOL_RUNNING:
            return PELKO_STEP_RUNNING;
        case PELKO_TOOL_COMPLETED:
            // The exit code can overrule a completed status: 0 or no code is success, 130 is
            // stopped, and 1 is failed.
            if (has_e && stop_code(e))
                return PELKO_STEP_STOPPED;
            return has_e && e != 0 ? PELKO_STEP_FAILED : PELKO_STEP_SUCCEEDED;
        case PELKO_TOOL_FAILED:
            return has_e && stop_code(e) ? PELKO_STEP_STOPPED : PELKO_STEP_FAILED;
        case PELKO_TOOL_DENIED:
            return PELKO_STEP_DENIED;
        // Covers unknown, the status of a tool that its turn left unfinished.
        default:
            return PELKO_STEP_STOPPED;
        }
    case PELKO_KIND_QUESTION:
    case PELKO_KIND_APPROVAL:
        // Waiting takes precedence over a recorded outcome here, whereas request_state looks at
        // the outcome first.
        if (pending)
            return PELKO_STEP_WAITING;
        if (!body.outcome.present)
            return PELKO_STATE_NONE;
        switch (body.outcome.value) {
        case PELKO_OUTCOME_APPROVED:
        case PELKO_OUTCOME_ANSWERED:
            return PELKO_STEP_SUCCEEDED;
        case PELKO_OUTCOME_DENIED:
            return PELKO_STEP_DENIED;
        // Withdrawn and closed end here: the request is over without an approval, an answer or a
        // denial.
        default:
            return PELKO_STEP_STOPPED;
        }
    case PELKO_KIND_STATUS:
        if (!has_e)
            return PELKO_STATE_NONE;
        // Tested before the comparison with 0, since a stop code would otherwise count as a
        // failure.
        if (stop_code(e))
            return PELKO_STEP_STOPPED;
        return e == 0 ? PELKO_STEP_SUCCEEDED : PELKO_STEP_FAILED;
    default:
        return PELKO_STATE_NONE;
    }
}

// An outcome settles the state whatever the pending flag says. Only an undecided, pending request
// goes on to the delivery report.
std::uint32_t request_state(const pelko_item_body& body, bool pending) {
    if (body.kind != PELKO_KIND_QUESTION && body.kind != PELKO_KIND_APPROVAL)
        return PELKO_STATE_NONE;
    if (body.outcome.present) {
        switch (body.outcome.value) {
        case PELKO_OUTCOME_WITHDRAWN:
            return PELKO_REQUEST_WITHDRAWN;
        case PELKO_OUTCOME_CLOSED:
            return PELKO_REQUEST_CLOSED;
        default:
            return PELKO_REQUEST_DECIDED;
        }
    }
    // The caller no longer holds the request as pending and no outcome was recorded, so it can
    // only be shown as closed.
    if (!pending)
        return PELKO_REQUEST_CLOSED;
    if (!body.delivery.present)
        return PELKO_REQUEST_WAITING;
    return body.delivery.value == PELKO_DELIVERY_SENT ? PELKO_REQUEST_ANSWER_SENT
                                                      : PELKO_REQUEST_ANSWER_REJECTED;
}

// Borrows the bytes without copying them; the view is valid until the body is released.
pelko_native_bytes view(const pelko_item_text& text) {
    return pelko_native_bytes{text.data, static_cast<std::ptrdiff_t>(text.length)};
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Needs the allocator that the merge used. Only texts are freed and cleared, the plain fields
// stay, and a text field added to the body has to be added to this list or it leaks.
extern "C" void pelko_item_body_release(const pelko_allocator* allocator, pelko_item_body* body) {
    if (allocator == nullptr || allocator->release == nullptr || body == nullptr)
        return;
    for (pelko_item_text* text :
         {&body->turn_id, &body->name, &body->request_id, &body->parent_tool_id, &body->tool_id,
          &body->review_reason, &body->risk_reason, &body->risk_action, &body->path, &body->detail,
          &body->command, &body->diff, &body->output, &body->decided_by, &body->answer}) {
        release_text(*allocator, *text);
    }
}

extern "C" pelko_status pelko_projection_merge_item(pelko_item_body* body,
                                                    const pelko_allocator* allocator,
                                                    const pelko_normalized_event* event,
                                                    const pelko_item_body* existing) {
    // The body may not be the existing version, because the merge clears it before reading the old
    // values. An event that already carries a reason was refused earlier and is not merged.
    if (body == nullptr || event == nullptr || body == existing || allocator == nullptr ||
        allocator->allocate == nullptr || allocator->release == nullptr || event->reason != 0) {
        return PELKO_BAD_ARGUMENT;
    }
    Merge merge(*body, *allocator, *event, existing);
    const std::uint16_t reason = merge.run();
    if (reason != 0) {
        // Every copy made so far goes back; the existing version was only read.
        pelko_item_body_release(allocator, body);
        *body = pelko_item_body{};
    }
    // Set last, since the reset on failure would wipe it; after a failure it is the one thing left
    // in the body.
    body->reason = reason;
    return pelko_event_line_status(reason);
}

// Fills the item from the body without allocating.
extern "C" void pelko_projection_publish_item(pelko_projection_item* item,
                                              const pelko_item_body* body, uint32_t pending) {
    if (item == nullptr || body == nullptr)
        return;
    const bool has_e = body->has_exit_code || body->has_exit_status;
    // An exit code found in the data outranks the exit status of the line: code 1 with status 0 is
    // shown as 1.
    const std::int64_t e = body->has_exit_code     ? body->exit_code
                           : body->has_exit_status ? body->exit_status
                                                   : 0;
    item->step_state = step_state(*body, has_e, e, pending != 0);
    item->request_state = request_state(*body, pending != 0);
    item->has_exit_code = has_e ? 1 : 0;
    item->exit_code = static_cast<std::int32_t>(e);
    item->has_duration = body->has_duration;
    item->duration = body->has_duration ? body->duration : 0;
    item->risk_action = view(body->risk_action);
    item->path = view(body->path);
    item->command = view(body->command);
    item->diff = view(body->diff);
    item->output = view(body->output);
    // Without a notice the four notice fields of the item are not written and keep what the caller
    // put there.
    if (!body->notice.present)
        return;
    item->notice_reason = body->notice.reason;
    item->notice_recovery = body->notice.recovery;
    // Scaled by 1000 to match the milliseconds of retry_at; 0 stands for no known reset time.
    item->resets_at = body->notice.has_resets_at ? body->notice.resets_at * 1000 : 0;
    std::int64_t retry_at = 0;
    // The sum is tested by subtraction before it is formed, because signed overflow is undefined.
    // A missing time or delay, or a sum that would not fit, gives 0.
    if (body->has_admitted_at && body->notice.has_retry_delay &&
        body->admitted_at <= INT64_MAX - static_cast<std::int64_t>(body->notice.retry_delay_ms)) {
        retry_at = body->admitted_at + body->notice.retry_delay_ms;
    }
    item->retry_at = retry_at;
}
