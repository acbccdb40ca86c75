#pragma once

// The host's end of one device's encrypted channel, over the native responder: the device's
// first record answered, then request frames joined from sealed chunks and reply frames sealed
// into them. It holds no socket; the program's direct listener moves the records.
//
//   StandinDirectChannel::Hello hello = StandinDirectChannel::readHello(first);
//   StandinDirectChannel channel;
//   Bytes reply = channel.answer(first, hostPrivateKey, hostID, secretOfTheInvitation);
//   StandinDirectChannel::Received in = channel.receive(record);
//   if (in.frame) for (Bytes& r : channel.seal(answerFrame)) write(r);

#include "core/base/bytes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <pelko/noise.h>
#include <pelko/remote_host.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelko::standin {

// A record or a step the channel refuses; the connection ends.
class ChannelError final : public std::runtime_error {
  public:
    ChannelError(std::string what, pelko_status status)
        : std::runtime_error(std::move(what)), status_(status) {}
    pelko_status status() const { return status_; }

  private:
    pelko_status status_;
};

class StandinDirectChannel {
  public:
    // Length prefixes of records on the direct carrier: a record is 33 to 262,144 bytes.
    static constexpr std::size_t kShortestRecord = 33;
    static constexpr std::size_t kLongestRecord = 262'144;

    struct Hello {
        bool invitation = false;
        bool pinned = false;
        Bytes invitationID; // 16 bytes with an invitation
        Bytes generationID; // 16 bytes with a pinned generation
        std::uint32_t generationSerial = 0;
    };
    // The clear parts of the device's first record; throws ChannelError for a record that is no
    // first record of the direct carrier.
    static Hello readHello(ByteView record);

    StandinDirectChannel();
    ~StandinDirectChannel();
    StandinDirectChannel(const StandinDirectChannel&) = delete;
    StandinDirectChannel& operator=(const StandinDirectChannel&) = delete;

    // The reply record to the device's first record; the device must address `hostID` and come
    // with `invitationSecret` exactly when its record names an invitation. Throws ChannelError.
    Bytes answer(ByteView record, ByteView hostPrivateKey, ByteView hostID,
                 const std::optional<Bytes>& invitationSecret);
    // The device's static key, once answered.
    const Bytes& deviceKey() const { return deviceKey_; }

    struct Received {
        std::optional<Bytes> frame; // a complete frame from the device
        bool farewell = false;      // the device closed the channel
        bool dropped = false;       // a record that did not open; the channel reads on
    };
    // One record from the device. Throws ChannelError for a chunk that breaks the rules.
    Received receive(ByteView record);
    // The records of one frame to the device.
    std::vector<Bytes> seal(ByteView frame);

  private:
    pelko_noise_transport transport_{};
    pelko_remote_assembly assembly_{};
    Bytes buffer_;
    Bytes scratch_;
    Bytes deviceKey_;
    bool answered_ = false;
};

} // namespace pelko::standin
