#include "core/voice/voice_question.h"

#include "core/base/utf8.h"
#include "core/platform/main_thread.h"
#include "core/voice/voice_policy_error.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelko {
namespace {

using Case = CoreVoicePolicyError::Case;

constexpr std::array<std::string_view, 4> kProviders{"claude", "acp", "codex", "opencode"};

// A byte view's text within `maximum` bytes; anything else is invalid.
std::string textOf(pelko_native_bytes bytes, std::size_t maximum) {
    if (bytes.length < 0 || static_cast<std::size_t>(bytes.length) > maximum ||
        (bytes.length > 0 && bytes.data == nullptr)) {
        throw CoreVoicePolicyError(Case::invalid);
    }
    std::string text(reinterpret_cast<const char*>(bytes.data),
                     static_cast<std::size_t>(bytes.length));
    if (!isValidUTF8(text))
        throw CoreVoicePolicyError(Case::invalid);
    return text;
}

std::ptrdiff_t lengthOf(ByteView bytes) {
    return static_cast<std::ptrdiff_t>(bytes.size());
}

bool flagOf(std::uint32_t value) {
    if (value > 1)
        throw CoreVoicePolicyError(Case::invalid);
    return value == 1;
}

} // namespace

std::optional<std::uint32_t> CoreVoiceQuestion::providerCode(std::string_view provider) {
    for (std::size_t i = 0; i < kProviders.size(); ++i) {
        if (kProviders[i] == provider)
            return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
}

CoreVoiceQuestion CoreVoiceQuestion::fromNative(const pelko_voice_question& record) {
    constexpr std::size_t kText = PELKO_QUESTION_MAX_TEXT_BYTES;
    if (record.option_count > PELKO_QUESTION_MAX_COUNT ||
        (record.option_count > 0 && record.options == nullptr)) {
        throw CoreVoicePolicyError(Case::invalid);
    }
    CoreVoiceQuestion question;
    question.secret = flagOf(record.secret);
    question.multiple = flagOf(record.multiple);
    question.custom = flagOf(record.custom);
    question.answerKey = textOf(record.answer_key, kText);
    question.title = textOf(record.title, kText);
    question.header = textOf(record.header, 256);
    question.maxTextBytes = record.max_text_bytes;
    question.options.reserve(record.option_count);
    for (std::uint64_t i = 0; i < record.option_count; ++i) {
        question.options.push_back(
            {textOf(record.options[i].label, 4096), textOf(record.options[i].description, kText)});
    }
    return question;
}

std::vector<CoreVoiceQuestion> CoreVoiceQuestion::parse(std::string_view provider, ByteView input) {
    const auto code = providerCode(provider);
    if (input.size() > PELKO_QUESTION_MAX_INPUT || !code)
        return {};
    voice_questions::Scratch scratch(PELKO_QUESTION_SCRATCH);
    pelko_voice_question_list list{nullptr, 0};
    if (pelko_voice_questions_read(*code, input.data(), lengthOf(input), scratch.data(),
                                   scratch.size(), &list) != PELKO_OK) {
        return {};
    }
    try {
        return voice_questions::copyList(list);
    } catch (const CoreVoicePolicyError&) {
        return {};
    }
}

std::vector<CoreVoiceQuestion> CoreVoiceQuestion::pending(std::string_view provider,
                                                          const CoreSessionTarget& target,
                                                          std::string_view requestID,
                                                          ByteView status) {
    // The voice agent reads a pending request's questions where its policy lives.
    platform::requireMainThread();
    const std::uint32_t code = voice_questions::requireProviderCode(provider);
    if (status.size() > PELKO_REVIEW_MAX_REPLY)
        throw CoreVoicePolicyError(Case::limit);
    const ByteView id = asBytes(requestID);
    voice_questions::Scratch scratch(PELKO_REVIEW_SCRATCH);
    const pelko_request_review review =
        voice_questions::prepareReview(code, target, id, status, scratch);
    return voice_questions::reviewedQuestions(review, id, status, scratch);
}

namespace voice_questions {

namespace {

struct KeptScratch {
    void* data = nullptr;
    std::size_t size = 0;

    ~KeptScratch() {
        if (data != nullptr)
            ::munmap(data, size);
    }
};

thread_local KeptScratch kept;

// More than this much of a released scratch in memory is given back rather than cleared: a
// large call pays for its own pages, and a small one after it does not clear them again.
constexpr std::size_t kKeptResident = 512 * 1024;

std::size_t pageSize() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

// Clears everything a call left in a scratch it is done with: the pages it brought into memory
// are zeroed where they are, so the next call finds them ready, and every other page is dropped
// (a dropped page of a private anonymous mapping reads back as zeros), so that one the system
// moved out to swap during the call is gone too. False when the scratch should be given back
// instead: more of it is in memory than is worth clearing, or the system does not say which
// pages are.
bool wipe(void* data, std::size_t size) {
    const std::size_t page = pageSize();
    std::vector<unsigned char> resident((size + page - 1) / page);
    if (::mincore(data, size, resident.data()) != 0)
        return false;
    std::size_t count = 0;
    for (const unsigned char r : resident)
        count += r & 1u;
    if (count * page > kKeptResident)
        return false;
    auto* bytes = static_cast<std::uint8_t*>(data);
    for (std::size_t i = 0; i < resident.size();) {
        const bool in = (resident[i] & 1u) != 0;
        std::size_t j = i + 1;
        while (j < resident.size() && ((resident[j] & 1u) != 0) == in)
            ++j;
        const std::size_t from = i * page;
        const std::size_t length = std::min(j * page, size) - from;
        if (in) {
            ::explicit_bzero(bytes + from, length);
        } else if (::madvise(bytes + from, length, MADV_DONTNEED) != 0) {
            return false;
        }
        i = j;
    }
    return true;
}

} // namespace

Scratch::Scratch(std::size_t size) : size_(size) {
    if (kept.data != nullptr && kept.size == size) {
        data_ = std::exchange(kept.data, nullptr);
        return;
    }
    data_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data_ == MAP_FAILED)
        throw std::bad_alloc();
}

Scratch::~Scratch() {
    if (kept.data == nullptr && wipe(data_, size_)) {
        kept.data = data_;
        kept.size = size_;
        return;
    }
    ::munmap(data_, size_);
}

std::uint32_t requireProviderCode(std::string_view provider) {
    const auto code = CoreVoiceQuestion::providerCode(provider);
    if (!code)
        throw CoreVoicePolicyError(Case::invalid);
    return *code;
}

pelko_request_review prepareReview(std::uint32_t code, const CoreSessionTarget& target, ByteView id,
                                   ByteView status, Scratch& scratch) {
    const pelko_target native = target.native();
    pelko_request_review review{};
    CoreVoicePolicyError::check(
        pelko_request_review_prepare(&native, code, id.data(), lengthOf(id), status.data(),
                                     lengthOf(status), scratch.data(), scratch.size(), &review));
    return review;
}

std::vector<CoreVoiceQuestion> reviewedQuestions(const pelko_request_review& review, ByteView id,
                                                 ByteView status, Scratch& scratch) {
    pelko_voice_question_list list{nullptr, 0};
    CoreVoicePolicyError::check(
        pelko_request_review_questions(&review, id.data(), lengthOf(id), status.data(),
                                       lengthOf(status), scratch.data(), scratch.size(), &list));
    return copyList(list);
}

std::vector<CoreVoiceQuestion> copyList(const pelko_voice_question_list& list) {
    if (list.count > PELKO_QUESTION_MAX_COUNT || (list.count > 0 && list.questions == nullptr))
        throw CoreVoicePolicyError(Case::invalid);
    std::vector<CoreVoiceQuestion> questions;
    questions.reserve(list.count);
    for (std::uint64_t i = 0; i < list.count; ++i)
        questions.push_back(CoreVoiceQuestion::fromNative(list.questions[i]));
    return questions;
}

} // namespace voice_questions

} // namespace pelko
