// The first rules asked about a command: deleting, erasing or overwriting files, changing
// permissions, and writing into places outside the project.
#include "command_review_internal.h"

namespace pelko::native::review {

namespace {

using namespace reasons;

// Directories a build makes again, which a recursive delete may remove unreviewed.
constexpr Text kBuildOutputs[] = {
    "node_modules", "dist",   "build",         ".build",      "target",
    "DerivedData",  ".next",  "coverage",      "__pycache__", "out",
    ".cache",       ".turbo", ".pytest_cache", ".gradle",     ".parcel-cache",
    ".svelte-kit",  ".nuxt",  ".mypy_cache",   ".ruff_cache",
};

constexpr Text kRemovers[] = {"rm", "rmdir", "unlink"};
constexpr Text kFindRemovers[] = {"rm", "rmdir", "unlink", "shred"};
constexpr Text kFindExecutors[] = {"-exec", "-execdir", "-ok", "-okdir"};
constexpr Text kCopiers[] = {"cp", "install", "ln"};
constexpr Text kFileWriters[] = {"tee", "touch", "truncate"};
constexpr Text kPermissionTools[] = {"chmod", "chown", "chgrp"};

Text withoutTrailingSlashes(Text text) {
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// A recursive delete of an operand inside the project is let through only for build output.
bool recursiveDeleteAccepted(Text operand) {
    if (operand.empty() || operand[0] == '/' || containsAny(operand, "*?["))
        return false;
    const Text trimmed = withoutTrailingSlashes(operand);
    if (trimmed.size() >= 2 && containsDoubleDot(trimmed))
        return false;
    return isOneOf(lastComponent(trimmed), kBuildOutputs);
}

ReviewVerdict removeRule(Words args, const ReviewContext& context, bool underXargs) {
    if (underXargs)
        return verdictOf(kDeletesFound);
    bool recursive = false;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        recursive =
            recursive || clusterHas(word, 'r') || clusterHas(word, 'R') || word == "--recursive";
    }
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && !word.empty() && word[0] == '-')
            continue;
        const bool outside = isOutsideProject(context, word);
        if (!word.empty() && word[0] == '/' && isScratchLocation(word) && !outside)
            continue;
        if (outside)
            return verdictOf(kDeletesOutside, word);
        if (recursive && !recursiveDeleteAccepted(word))
            return verdictOf(kDeletesRecursively, word);
    }
    return {};
}

ReviewVerdict findRule(Words args) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (word == "-delete")
            return verdictOf(kDeletesFound);
        if (isOneOf(word, kFindExecutors) && i + 1 < args.count &&
            isOneOf(lastComponent(args[i + 1].text), kFindRemovers))
            return verdictOf(kDeletesFound);
    }
    return {};
}

bool anyOperandOutside(Words args, const ReviewContext& context) {
    for (std::size_t i = 0; i < args.count; ++i) {
        if (isOperand(args[i].text) && isOutsideProject(context, args[i].text))
            return true;
    }
    return false;
}

// The last operand, or none.
const ReviewWord* lastOperand(Words args) {
    for (std::size_t i = args.count; i > 0; --i) {
        if (isOperand(args[i - 1].text))
            return &args[i - 1];
    }
    return nullptr;
}

ReviewVerdict copyRule(Text name, Words args, const ReviewContext& context) {
    constexpr Text kTargetOption = "--target-directory=";
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        Text directory;
        bool named = false;
        if (startsWith(word, kTargetOption)) {
            directory = tail(word, kTargetOption.size());
            named = true;
        } else if ((word == "-t" || word == "--target-directory") && i + 1 < args.count) {
            directory = args[i + 1].text;
            named = true;
        }
        if (named && isOutsideProject(context, directory))
            return verdictOf(kWritesOutside);
    }
    const ReviewWord* destination = lastOperand(args);
    if (destination != nullptr && isOutsideProject(context, destination->text))
        return verdictOf(kWritesOutside);
    if (name == "ln" && linkWritesOutside(args, destination ? destination->text : Text{}, context))
        return verdictOf(kWritesOutside);
    return {};
}

ReviewVerdict permissionRule(Words args, const ReviewContext& context) {
    bool modeSeen = false;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (clusterHas(word, 'R') || word == "--recursive")
            return verdictOf(kPermissionsRecursive);
        if (word.empty() || word[0] == '-')
            continue;
        if (!modeSeen) {
            modeSeen = true;
            continue;
        }
        if (isOutsideProject(context, word))
            return verdictOf(kPermissionsOutside);
    }
    return {};
}

ReviewVerdict rawWriteRule(Words args, const ReviewContext& context) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (startsWith(word, "of=") && isOutsideProject(context, tail(word, 3)))
            return verdictOf(kRawWrite);
    }
    return {};
}

// The directory a link is made in: what a relative symbolic link resolves against.
Text parentOf(Text destination) {
    if (destination.empty() || destination.back() == '/')
        return destination;
    std::size_t end = destination.rfind('/');
    if (end == Text::npos)
        return {};
    while (end > 0 && destination[end - 1] == '/')
        --end;
    return end == 0 ? head(destination, 1) : head(destination, end);
}

} // namespace

namespace {

// sed reads its short options combined in one word, so "-Ei" and "-ni" edit in place as "-i"
// does; "e", "f" and "l" take the rest of the word as their value, so an "i" after them is not
// an option ("-es/i/x/" is a script).
bool sedClusterEditsInPlace(Text word) {
    if (!isShortCluster(word))
        return false;
    for (std::size_t k = 1; k < word.size(); ++k) {
        if (word[k] == 'i')
            return true;
        if (word[k] == 'e' || word[k] == 'f' || word[k] == 'l')
            return false;
    }
    return false;
}

} // namespace

bool isInPlaceEdit(Words args, bool perlMode) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text word = args[i].text;
        if (startsWith(word, "-i") || startsWith(word, "--in-place"))
            return true;
        if (perlMode ? clusterHas(word, 'i') : sedClusterEditsInPlace(word))
            return true;
    }
    return false;
}

bool linkWritesOutside(Words args, Text destination, const ReviewContext& context) {
    bool symbolic = false;
    for (std::size_t i = 0; i < args.count; ++i)
        symbolic = symbolic || clusterHas(args[i].text, 's') || args[i].text == "--symbolic";
    const Text parent = parentOf(destination);
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text source = args[i].text;
        const bool isDestination = !destination.empty() && source.data() == destination.data() &&
                                   source.size() == destination.size();
        if (!isOperand(source) || isDestination)
            continue;
        if (symbolic && !parent.empty() && !containsAny(head(source, 1), "/~$")) {
            JoinBuffer buffer;
            Text joined;
            if (!joinPath(parent, source, buffer, joined) || isOutsideProject(context, joined))
                return true;
        } else if (isOutsideProject(context, source)) {
            return true;
        }
    }
    return false;
}

ReviewVerdict reviewFileRules(Text name, Words args, const ReviewContext& context,
                              bool underXargs) {
    if (isOneOf(name, kRemovers)) {
        if (const ReviewVerdict verdict = removeRule(args, context, underXargs))
            return verdict;
    } else if (name == "shred" || name == "wipefs" || startsWith(name, "mkfs")) {
        return verdictOf(kErases);
    } else if (name == "find") {
        if (const ReviewVerdict verdict = findRule(args))
            return verdict;
    } else if (name == "mv" || name == "mkdir") {
        if (anyOperandOutside(args, context))
            return verdictOf(kWritesOutside);
    } else if (isOneOf(name, kCopiers)) {
        if (const ReviewVerdict verdict = copyRule(name, args, context))
            return verdict;
    } else if ((name == "sed" && isInPlaceEdit(args, false)) ||
               (name == "perl" && isInPlaceEdit(args, true)) || isOneOf(name, kFileWriters)) {
        if (anyOperandOutside(args, context))
            return verdictOf(kWritesOutside);
    } else if (isOneOf(name, kPermissionTools)) {
        if (const ReviewVerdict verdict = permissionRule(args, context))
            return verdict;
    } else if (name == "dd") {
        if (const ReviewVerdict verdict = rawWriteRule(args, context))
            return verdict;
    }
    if (transferWritesOutside(name, args, context))
        return verdictOf(kWritesOutside);
    return {};
}

} // namespace pelko::native::review
