// The command review's path judgement and word rules over arbitrary contexts and words. The first
// byte holds the flags (scratch inside, outside directory, under xargs, the name's index in its
// top bits); the rest is split at zero bytes into two roots, the current directory, a replacement
// token and the words. A verdict is always a destructive file-rule reason whose subject is taken
// from the words, and every joined or extracted text (a sed program's written files among them)
// stays inside its input.
#include "native/src/command_review_internal.h"

#include <cstdlib>
#include <vector>

namespace {

using namespace pelko::native::review;

constexpr Text kNames[] = {"rm",   "find", "cp",  "ln",    "sed",   "perl",  "chmod", "dd",
                           "curl", "wget", "tar", "rsync", "unzip", "mkdir", "git",   "bash"};

bool within(Text part, const std::uint8_t* data, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(data);
    return part.empty() || (part.data() >= begin && part.data() + part.size() <= begin + size);
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    std::vector<Text> fields;
    const char* text = reinterpret_cast<const char*>(data + 1);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size - 1; ++i) {
        if (i == size - 1 || text[i] == '\0') {
            fields.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    while (fields.size() < 4)
        fields.emplace_back();
    const Text roots[2] = {fields[0], fields[1]};
    ReviewContext context;
    context.roots = roots;
    context.rootCount = flags & 0x08 ? 1 : 2;
    context.currentDirectory = fields[2];
    context.scratchInside = flags & 0x01;
    context.outsideDirectory = flags & 0x02;
    const bool underXargs = flags & 0x04;
    const Text token = fields[3];

    std::vector<ReviewWord> words;
    for (std::size_t i = 4; i < fields.size() && words.size() < 64; ++i) {
        const std::uint8_t quote = fields[i].empty()         ? 0
                                   : (fields[i][0] & 3) == 1 ? '\''
                                   : (fields[i][0] & 3) == 2 ? '"'
                                                             : 0;
        words.push_back(ReviewWord{fields[i], fields[i], quote});
    }
    const Words all{words.data(), words.size()};
    const Text name = kNames[flags >> 4];

    const ReviewVerdict verdict = reviewFileRules(name, all, context, underXargs);
    if (verdict) {
        check(verdict.destructive && isOneOf(verdict.reason, reasons::kFileRules));
        check(within(verdict.subject, data, size));
    }

    const UnwrapOutcome outcome = unwrapCommand(all);
    if (outcome.hasCommand)
        check(outcome.commandIndex + outcome.remaining == all.count);
    check(within(outcome.innerText, data, size) && within(outcome.chdirTarget, data, size));
    check(!outcome.hasReplacement || outcome.replacementToken == "{}" ||
          within(outcome.replacementToken, data, size));

    const NestedCommand nested = nestedCommand(name, all);
    if (nested.found) {
        check(nested.nested.data >= all.data &&
              nested.nested.data + nested.nested.count <= all.data + all.count);
        check(nested.rest.data + nested.rest.count <= all.data + all.count);
    }
    for (const ReviewWord& word : words) {
        const bool outside = isOutsideProject(context, word.text);
        // An empty path is always inside; a variable or home path always outside.
        check(!word.text.empty() || !outside);
        check(word.text.empty() || (word.text[0] != '$' && word.text[0] != '~') || outside);
        Text target;
        if (redirectTarget(word.text, target))
            check(within(target, data, size));
        (void)isScratchLocation(word.text);
        (void)hasExpansion(word);
        (void)expansionVerdict(word, name, context);
        (void)namesStandardInput(word.text);
        (void)isAgentClientReference(word.raw);
        JoinBuffer buffer;
        Text joined;
        if (joinPath(context.currentDirectory, word.text, buffer, joined))
            check(joined.size() == context.currentDirectory.size() + 1 + word.text.size());
        else
            check(context.currentDirectory.size() + 1 + word.text.size() > kJoinCapacity);
    }
    (void)usesToken(token.empty() ? Text("{}") : token, name, all);
    (void)hasInlineCode(name, all);
    (void)shellReadsStandardInput(all, flags & 0x08);
    (void)hasInputRedirection(all);
    (void)isAllowedAgentCall(all);
    (void)transferWritesOutside(name, all, context);
    (void)runsProgramText(name, all);
    (void)runsProgramText("awk", all);
    (void)awkWritesOutside("awk", all, context);
    const SedEffects sed = sedEffects(all);
    check(sed.writeCount <= sizeof sed.writes / sizeof sed.writes[0]);
    for (std::size_t i = 0; i < sed.writeCount; ++i)
        check(within(sed.writes[i], data, size));
    return 0;
}
