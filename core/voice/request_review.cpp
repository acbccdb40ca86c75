/*
 * Wraps one pending request in a status reply, has the native core review it, and checks a
 * decision command against such a review. The first method writes the reply text itself; the
 * second takes it from its caller and reviews it afresh, since no native review is kept between
 * the two calls. Both go through prepareReview and then hand its scratch buffer, with the same id
 * and status bytes, to the call that uses the review.
 */
#include "core/voice/request_review.h"

#include "core/json/json_writer.h"
#include "core/platform/main_thread.h"
#include "core/voice/voice_policy_error.h"

#include <boost/json.hpp>

namespace pelko {
namespace {

using PolicyCase = CoreVoicePolicyError::Case;

std::ptrdiff_t lengthOf(ByteView bytes) {
    return static_cast<std::ptrdiff_t>(bytes.size());
}

// An object written by the JSON writer, open again for members written by hand.
std::string openObject(const boost::json::object& object) {
    // The closing brace is dropped, so {"a":1} becomes {"a":1 and the caller must write it back
    // after its own members. The object needs at least one member, because the callers go on with
    // a comma.
    std::string text = json::write(object);
    text.pop_back();
    return text;
}

} // namespace

CoreRequestReview CoreRequestReview::make(std::string_view provider,
                                          const CoreSessionTarget& target,
                                          std::string_view requestID, bool question,
                                          ByteView input) {
    if (input.size() > PELKO_QUESTION_MAX_INPUT)
        throw CoreVoicePolicyError(PolicyCase::limit);
    boost::json::object outer{{"ok", true},
                              {"provider", provider},
                              {"target",
                               {{"host", target.host.text()},
                                {"session", target.session.text()},
                                {"incarnation", target.incarnation.text()}}}};
    boost::json::object request{
        {"id", requestID}, {"state", "pending"}, {"kind", question ? "question" : "approval"}};
    std::string reply = openObject(outer);
    reply += ",\"pending_requests\":[";
    reply += openObject(request);
    reply += ",\"input\":";
    // Copied byte for byte, not parsed, so spacing, member order and number spelling reach the
    // review as they came.
    reply.append(reinterpret_cast<const char*>(input.data()), input.size());
    reply += "}]}";
    const std::uint32_t code = voice_questions::requireProviderCode(provider);
    // Names, ids and their JSON escapes add to the input, so an input within its own limit can
    // still make too long a reply.
    if (reply.size() > PELKO_REVIEW_MAX_REPLY)
        throw CoreVoicePolicyError(PolicyCase::limit);
    // Both views point into memory they do not own; reply has to stay unchanged until the
    // questions are read.
    const ByteView id = asBytes(requestID);
    const ByteView status = asBytes(reply);
    voice_questions::Scratch scratch(PELKO_REVIEW_SCRATCH);
    const pelko_request_review review =
        voice_questions::prepareReview(code, target, id, status, scratch);
    if (!question)
        return {review.can_approve == 1, {}};
    return {false, voice_questions::reviewedQuestions(review, id, status, scratch)};
}

void CoreRequestReview::checkDecision(ByteView command, std::string_view provider,
                                      const CoreSessionTarget& target, std::string_view requestID,
                                      ByteView status) {
    platform::requireMainThread();
    if (command.size() > PELKO_DECISION_MAX_COMMAND)
        throw CoreVoicePolicyError(PolicyCase::limit);
    const std::uint32_t code = voice_questions::requireProviderCode(provider);
    if (status.size() > PELKO_REVIEW_MAX_REPLY)
        throw CoreVoicePolicyError(PolicyCase::limit);
    const ByteView id = asBytes(requestID);
    voice_questions::Scratch scratch(PELKO_REVIEW_SCRATCH);
    const pelko_request_review review =
        voice_questions::prepareReview(code, target, id, status, scratch);
    CoreVoicePolicyError::check(pelko_request_review_check(
        &review, id.data(), lengthOf(id), status.data(), lengthOf(status), command.data(),
        lengthOf(command), scratch.data(), scratch.size()));
}

} // namespace pelko
