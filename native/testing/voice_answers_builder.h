#pragma once

// Builds the arguments of an "answer" tool call at the limits the tool list gives (up to 32
// answers of up to 32 labels each), with every label as long as the 16,384-byte argument limit
// lets all of them be, written plainly or with its fill escaped (so that the reader decodes every
// label into its scratch); and the compact answers text the reader rewrites them to. For the
// tests of the tool-call reader and the voice policy, native and engine alike.
//
//   VoiceAnswersCall call = voiceAnswersCall(32, 32, VoiceLabels::escaped);
//   call.arguments.size();   // at most 16,384
//   call.rewritten;          // [{"question":"q00","text":"","selections":["000//",...]},...]

#include <cstddef>
#include <cstdio>
#include <string>

namespace pelko::test_support {

enum class VoiceLabels { plain, escaped };

struct VoiceAnswersCall {
    std::string arguments;
    std::string rewritten;
    std::size_t labelLength = 0; // characters of each label
};

namespace detail {

// A label's index in three hexadecimal digits, then its fill: "x" plainly, or "/" written as
// the escape "\/".
inline std::string voiceLabel(std::size_t index, std::size_t length, VoiceLabels form,
                              bool written) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%03zx", index);
    std::string label(digits);
    const bool escaped = form == VoiceLabels::escaped;
    for (std::size_t i = label.size(); i < length; ++i)
        label += escaped ? (written ? "\\/" : "/") : "x";
    return label;
}

inline VoiceAnswersCall voiceAnswersCallOf(std::size_t answers, std::size_t labels,
                                           VoiceLabels form, std::size_t length) {
    VoiceAnswersCall call;
    call.labelLength = length;
    call.arguments = R"({"agent":"","computer":null,"decision":null,"answers":[)";
    call.rewritten = "[";
    for (std::size_t a = 0; a < answers; ++a) {
        char question[24];
        std::snprintf(question, sizeof question, "q%02zu", a);
        const std::string head = std::string(a == 0 ? "" : ",") + R"({"question":")" + question +
                                 R"(","text":"","selections":[)";
        call.arguments += head;
        call.rewritten += head;
        for (std::size_t l = 0; l < labels; ++l) {
            const std::string comma = l == 0 ? "" : ",";
            call.arguments += comma + "\"" + voiceLabel(a * labels + l, length, form, true) + "\"";
            call.rewritten += comma + "\"" + voiceLabel(a * labels + l, length, form, false) + "\"";
        }
        call.arguments += "]}";
        call.rewritten += "]}";
    }
    call.arguments += "]}";
    call.rewritten += "]";
    return call;
}

} // namespace detail

// The call with the longest labels that keep it within 16,384 bytes.
inline VoiceAnswersCall voiceAnswersCall(std::size_t answers, std::size_t labels,
                                         VoiceLabels form) {
    std::size_t length = 4;
    while (detail::voiceAnswersCallOf(answers, labels, form, length + 1).arguments.size() <= 16384)
        ++length;
    return detail::voiceAnswersCallOf(answers, labels, form, length);
}

} // namespace pelko::test_support
