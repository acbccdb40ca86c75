#pragma once

// What a host says about all its devices: the devices, the open invitations, the device that
// asked and whom the host serves right now.

#include "core-client/devices/device_entry.h"
#include "core-client/devices/invite_entry.h"
#include "core/base/bytes.h"

#include <optional>
#include <string_view>
#include <vector>

namespace pelko {

// Whom the host serves right now: one device, or the host itself.
class CoreDeviceUsingNow {
  public:
    static CoreDeviceUsingNow host() { return CoreDeviceUsingNow(std::nullopt); }
    // `publicKey` is a device's 32-byte key.
    static CoreDeviceUsingNow device(Bytes publicKey) {
        return CoreDeviceUsingNow(std::move(publicKey));
    }
    // Exactly "host", or hexadecimal text of 32 bytes; nothing for any other text.
    static std::optional<CoreDeviceUsingNow> fromText(std::string_view text);

    bool isHost() const { return !device_; }
    // The device's key; nothing for the host.
    const std::optional<Bytes>& devicePublicKey() const { return device_; }

    friend bool operator==(const CoreDeviceUsingNow&, const CoreDeviceUsingNow&) = default;

  private:
    explicit CoreDeviceUsingNow(std::optional<Bytes> device) : device_(std::move(device)) {}

    std::optional<Bytes> device_;
};

struct CoreDeviceInventory {
    std::vector<CoreDeviceEntry> devices;
    std::vector<CoreInviteEntry> invitations;
    // The key of the device that asked, as the host names it.
    std::optional<Bytes> thisDevice;
    std::optional<CoreDeviceUsingNow> usingNow;

    friend bool operator==(const CoreDeviceInventory&, const CoreDeviceInventory&) = default;
};

} // namespace pelko
