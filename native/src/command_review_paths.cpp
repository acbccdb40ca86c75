// Whether a path lies outside the project, judged on its text alone: nothing is read from the
// file system and links are not followed, so anything that cannot be told counts as outside.
#include "command_review_internal.h"

#include <cstring>

namespace pelko::native::review {

namespace {

// Each entry matches itself and what lies below it, so /tmp/a and /dev/fd/3 match but /tmpfile
// does not.
constexpr Text kScratchLocations[] = {
    "/tmp",      "/private/tmp", "/var/folders", "/private/var/folders",
    "/dev/null", "/dev/stdout",  "/dev/stderr",  "/dev/tty",
    "/dev/fd",
};

// Adds the components of one text to `out`; false as soon as normalisation fails.
bool appendComponents(Text text, PathComponents& out) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '/') {
            ++i;
            continue;
        }
        std::size_t end = text.find('/', i);
        if (end == Text::npos)
            end = text.size();
        const Text part(text.data() + i, end - i);
        i = end;
        if (part == ".")
            continue;
        if (part == "..") {
            // With nothing left to drop, the path would climb above its start and has no normal
            // form. The count includes what out already held: /w/p followed by ../x drops p and
            // leaves w and x.
            if (out.count == 0)
                return false;
            --out.count;
            continue;
        }
        if (out.count == kMaxComponents)
            return false;
        out.parts[out.count++] = part;
    }
    return true;
}

// The second argument must already be lower case, since folding is applied to the first alone.
bool equalsFoldedAscii(Text text, Text lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != lower[i])
            return false;
    }
    return true;
}

// A repository's configuration and hooks: inside the project, but git runs what they name
// later, so writing them counts as writing outside. Compared without ASCII case, as a file
// system that folds case finds them.
bool runsLaterInGit(const Text* parts, std::size_t count) {
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (!equalsFoldedAscii(parts[i], ".git"))
            continue;
        // The hooks directory may lie at any depth below .git, as in
        // .git/modules/sub/hooks/pre-commit, while a configuration file has to be the last
        // component.
        for (std::size_t k = i + 1; k < count; ++k) {
            if (equalsFoldedAscii(parts[k], "hooks"))
                return true;
        }
        const Text last = parts[count - 1];
        if (equalsFoldedAscii(last, "config") || equalsFoldedAscii(last, "config.worktree"))
            return true;
    }
    return false;
}

// Comparing whole components keeps a sibling with the same beginning apart: root /w/p contains
// /w/p and /w/p/a but not /w/pq. A root that cannot be normalised contains nothing.
bool rootContains(Text root, const PathComponents& path) {
    PathComponents components;
    if (!normalizePath(root, components) || components.count > path.count)
        return false;
    for (std::size_t i = 0; i < components.count; ++i) {
        if (components.parts[i] != path.parts[i])
            return false;
    }
    return true;
}

Text firstRoot(const ReviewContext& context) {
    for (std::size_t i = 0; i < context.rootCount; ++i) {
        if (!context.roots[i].empty())
            return context.roots[i];
    }
    return {};
}

// The git test comes before the roots, because a match there counts as outside even when a root
// contains the path.
bool normalisedOutside(const ReviewContext& context, Text base, Text path) {
    PathComponents components;
    if (!normalizePath(base, path, components) || context.rootCount == 0 ||
        runsLaterInGit(components.parts, components.count))
        return true;
    for (std::size_t i = 0; i < context.rootCount; ++i) {
        // An empty root would normalise to no components and so contain every path; it is skipped.
        if (!context.roots[i].empty() && rootContains(context.roots[i], components))
            return false;
    }
    return true;
}

} // namespace

// The second text continues the first, so its .. components can remove those of the first. The
// leading slash is not recorded, so callers must pass an empty first text for an absolute path. On
// false, out may be partly filled.
bool normalizePath(Text first, Text second, PathComponents& out) {
    out.count = 0;
    return appendComponents(first, out) && appendComponents(second, out);
}

bool isScratchLocation(Text path) {
    // A .. could lead away from the location the path starts with, as /tmp/../etc does, so a
    // prefix match would prove nothing.
    if (path.size() <= 3 || containsDoubleDot(path))
        return false;
    for (const Text location : kScratchLocations) {
        if (path == location || (path.size() > location.size() && startsWith(path, location) &&
                                 path[location.size()] == '/'))
            return true;
    }
    return false;
}

bool isOutsideProject(const ReviewContext& context, Text path) {
    if (path.empty())
        return false;
    // The shell may replace such a beginning with a directory that the text does not show.
    if (path[0] == '$' || path[0] == '~')
        return true;
    if (path[0] == '/') {
        if (context.scratchInside && isScratchLocation(path))
            return false;
        return normalisedOutside(context, Text{}, path);
    }
    if (context.outsideDirectory)
        return true;
    const Text base =
        !context.currentDirectory.empty() ? context.currentDirectory : firstRoot(context);
    // With no directory to start from, a relative path counts as inside unless it reaches git's
    // configuration or hooks or contains a double dot.
    if (base.empty()) {
        PathComponents components;
        if (normalizePath(path, components) && runsLaterInGit(components.parts, components.count))
            return true;
        return path.size() != 1 && containsDoubleDot(path);
    }
    return normalisedOutside(context, base, path);
}

bool joinPath(Text directory, Text name, JoinBuffer& buffer, Text& joined) {
    // The sum may fill the buffer exactly: with a capacity of 8, a directory of 3 bytes leaves 4
    // for the name after the slash. The first test keeps the unsigned subtraction in the second
    // from wrapping.
    if (directory.size() >= kJoinCapacity || name.size() > kJoinCapacity - 1 - directory.size())
        return false;
    char* out = buffer.bytes;
    // An empty text may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!directory.empty())
        std::memcpy(out, directory.data(), directory.size());
    out[directory.size()] = '/';
    if (!name.empty())
        std::memcpy(out + directory.size() + 1, name.data(), name.size());
    joined = Text(out, directory.size() + 1 + name.size());
    return true;
}

} // namespace pelko::native::review
