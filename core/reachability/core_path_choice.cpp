#include "core/reachability/core_path_choice.h"

#include "core/errors/noise_error.h"

#include <algorithm>
#include <unordered_set>

namespace pelko {

std::uint64_t CorePathChoice::key(std::string_view address, std::uint16_t port) {
    if (address.empty() || address.size() > 253 || port == 0)
        throw NoiseError(NoiseError::Case::malformed);
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (char c : address) {
        auto byte = static_cast<unsigned char>(c);
        mix(byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte);
    }
    mix(0);
    mix(static_cast<unsigned char>(port >> 8));
    mix(static_cast<unsigned char>(port & 0xff));
    return hash <= 1 ? 1 : hash;
}

void CorePathChoice::advance(std::uint64_t now) {
    if (now < now_)
        throw NoiseError(NoiseError::Case::malformed);
    now_ = now;
}

bool CorePathChoice::observe(const std::vector<std::uint64_t>& keys, std::uint64_t now) {
    if (keys.size() > kCapacity || now < now_)
        throw NoiseError(NoiseError::Case::malformed);
    std::unordered_set<std::uint64_t> seen;
    for (std::uint64_t key : keys) {
        if (key == 0 || !seen.insert(key).second)
            throw NoiseError(NoiseError::Case::malformed);
    }
    advance(now);
    bool fresh = false;
    std::vector<Candidate> next;
    next.reserve(keys.size());
    for (std::uint64_t key : keys) {
        auto known = std::find_if(candidates_.begin(), candidates_.end(),
                                  [key](const Candidate& c) { return c.key == key; });
        if (known == candidates_.end()) {
            fresh = true;
            next.push_back(Candidate{key});
        } else {
            next.push_back(*known);
        }
    }
    candidates_ = std::move(next);
    return fresh;
}

void CorePathChoice::networkChanged(std::uint64_t now) {
    advance(now);
    for (auto& candidate : candidates_) {
        if (!candidate.failedIdentity)
            candidate.retryAt = std::min(candidate.retryAt, now);
    }
}

std::optional<std::uint64_t> CorePathChoice::holdUntil(std::uint64_t now) const {
    if (now < holdUntil_)
        return holdUntil_;
    return std::nullopt;
}

} // namespace pelko
