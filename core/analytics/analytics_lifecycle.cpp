/*
 * Detects that an earlier run ended without cleaning up, by means of a marker file beside the
 * snapshot. The constructor builds this run's owner bytes, claim() judges the old marker and
 * replaces it, and release() removes it on an orderly end.
 */
#include "core/analytics/analytics_lifecycle.h"

#include "core/analytics/analytics_files.h"
#include "core/base/uuid.h"
#include "core/files/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace pelko {

CoreAnalyticsLifecycle::CoreAnalyticsLifecycle(const std::filesystem::path& snapshotPath)
    : path_(snapshotPath) {
    path_ += ".active";
    const auto pid = static_cast<std::uint32_t>(::getpid());
    // Big-endian, matching the shifts in claim(): process id 4660 is stored as 0, 0, 18, 52.
    owner_[0] = static_cast<std::uint8_t>(pid >> 24);
    owner_[1] = static_cast<std::uint8_t>(pid >> 16);
    owner_[2] = static_cast<std::uint8_t>(pid >> 8);
    owner_[3] = static_cast<std::uint8_t>(pid);
    const auto id = Uuid::random();
    // The random id tells apart two runs that get the same process id.
    std::memcpy(owner_.data() + 4, id.octets().data(), 16);
}

bool CoreAnalyticsLifecycle::claim() noexcept {
    try {
        bool gone = false;
        if (auto marker = analytics_files::readPrivateExact(path_, owner_.size())) {
            const auto& m = *marker;
            const auto pid = static_cast<std::int32_t>((std::uint32_t{m[0]} << 24) |
                                                       (std::uint32_t{m[1]} << 16) |
                                                       (std::uint32_t{m[2]} << 8) | m[3]);
            // A live process with the same id hides an unclean exit; that is accepted.
            gone = pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
        }
        // Comes after the check, because writing replaces the old marker.
        files::writeAtomically(path_, ByteView(owner_.data(), owner_.size()), 0600);
        return gone;
    } catch (...) {
        return false; // noexcept: a marker that cannot be read or written claims nothing
    }
}

void CoreAnalyticsLifecycle::release() noexcept {
    auto marker = analytics_files::readPrivateExact(path_, owner_.size());
    // Compares all the owner bytes, so a marker since claimed by another run stays.
    if (marker && std::memcmp(marker->data(), owner_.data(), owner_.size()) == 0) {
        ::unlink(path_.c_str());
    }
}

} // namespace pelko
