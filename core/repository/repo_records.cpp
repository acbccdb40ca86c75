/*
 * Builds the derived values of the repository records: the review a commit carries, a port's
 * identity, and errors with their payload and text.
 */
#include "core/repository/repo_records.h"

namespace pelko {

// Paths keep the order of `files`; with no files the review has just the head and revision.
CoreRepoReview CoreRepoStatus::review() const {
    CoreRepoReview review{head, revision, {}};
    review.paths.reserve(files.size());
    for (const File& file : files)
        review.paths.push_back(file.path);
    return review;
}

// Port 8080 on IPv6 with pid 412 gives "8080-true-412".
std::string CoreHostPort::id() const {
    return std::to_string(port) + "-" + (ipv6 ? "true" : "false") + "-" + std::to_string(pid);
}

CoreRepoError CoreRepoError::nothingListening(std::uint16_t port,
                                              std::vector<CoreHostPort> listening) {
    CoreRepoError error(Case::nothingListening);
    error.port_ = port;
    error.listening_ = std::move(listening);
    return error;
}

CoreRepoError CoreRepoError::host(std::string code) {
    CoreRepoError error(Case::host);
    error.code_ = std::move(code);
    return error;
}

std::string_view CoreRepoError::name(Case c) {
    switch (c) {
    case Case::nothingListening:
        return "nothingListening";
    case Case::host:
        return "host";
    case Case::notGitRepository:
        return "notGitRepository";
    case Case::forgeUnavailable:
        return "forgeUnavailable";
    case Case::forgeAuthMissing:
        return "forgeAuthMissing";
    case Case::networkUnavailable:
        return "networkUnavailable";
    case Case::noRemote:
        return "noRemote";
    case Case::pathUnchanged:
        return "pathUnchanged";
    case Case::timeout:
        return "timeout";
    case Case::unavailable:
        return "unavailable";
    }
    // Reached only by a value outside the enumeration, since each case returns above.
    return "unknown";
}

// Gives for example "CoreRepoError.timeout", "CoreRepoError.nothingListening(8080)" or, with the
// code "Unknown", "CoreRepoError.host(Unknown)"; the listening ports are left out.
std::string CoreRepoError::description() const {
    std::string text = "CoreRepoError." + std::string(name(errorCase()));
    if (errorCase() == Case::host)
        text += "(" + code_ + ")";
    if (errorCase() == Case::nothingListening)
        text += "(" + std::to_string(port_) + ")";
    return text;
}

} // namespace pelko
