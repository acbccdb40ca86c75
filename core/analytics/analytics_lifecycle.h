#pragma once

// The marker of a running, consenting process: the snapshot's path with ".active" appended,
// holding this process's id (big-endian u32) and a fresh random UUID, 20 bytes, mode 0600.
// A later switch-on that finds the marker of a process that no longer exists reports an unclean
// exit. Neither operation throws: marker trouble is never worth failing for.

#include <array>
#include <cstdint>
#include <filesystem>

namespace pelko {

class CoreAnalyticsLifecycle {
  public:
    using Owner = std::array<std::uint8_t, 20>;

    explicit CoreAnalyticsLifecycle(const std::filesystem::path& snapshotPath);
    ~CoreAnalyticsLifecycle() { release(); }
    CoreAnalyticsLifecycle(const CoreAnalyticsLifecycle&) = delete;
    CoreAnalyticsLifecycle& operator=(const CoreAnalyticsLifecycle&) = delete;

    // Takes the marker over; true when the previous owner has gone and the new marker is in place.
    bool claim() noexcept;
    // Removes the marker when it is this process's own.
    void release() noexcept;

    const std::filesystem::path& path() const { return path_; }
    const Owner& owner() const { return owner_; }

  private:
    std::filesystem::path path_;
    Owner owner_{};
};

} // namespace pelko
