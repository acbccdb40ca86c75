#pragma once

// Where a replacement host lives beside the original, derived from the operation id and the
// original's installation so that every later step can derive it again and compare:
//
//   home      <original install>/host-replacements/<UPPER-CASE ID>        (links resolved)
//   install   <home>/installation
//   state     <folder of the original's state, links resolved>/r-<32 lower-case digits>
//   socket    <state>/host.sock, at most 103 bytes
//
// Nothing but the journal folder (private, 0700) is created here. Failures are
// HostServiceError `invalid` (host_replacement_paths_texts.h) or the directory check's.

#include "core/base/uuid.h"
#include "core/platform/user_directories.h"
#include "host-installation/service/host_service_record.h"

#include <filesystem>

namespace pelko {

struct HostReplacementPaths {
    // One byte below the 104 of a socket address, so that the path always ends in a NUL.
    static constexpr std::size_t kMaxSocketPathBytes = 103;

    // The replacement's home in the journal folder of `originalInstallDirectory`; the folder is
    // checked as a private installation directory and made when missing.
    static std::filesystem::path home(const std::filesystem::path& originalInstallDirectory,
                                      const Uuid& id);
    static std::filesystem::path installation(const std::filesystem::path& home) {
        return home / "installation";
    }
    // The replacement's state directory beside the original's.
    static std::filesystem::path state(const HostServiceRecord& original, const Uuid& id);
    static std::filesystem::path socket(const std::filesystem::path& state) {
        return state / platform::kHostSocketName;
    }
};

} // namespace pelko
