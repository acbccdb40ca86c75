#pragma once

// A 128-bit UUID value. Text form is the canonical 8-4-4-4-12 layout; it is written in upper
// case (the form stored in files, journals and the database) and read in either case.
//
//   auto id = pelko::Uuid::random();               // version 4 from the system CSPRNG
//   std::string text = id.string();                // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
//   std::optional<pelko::Uuid> back = pelko::Uuid::parse(text);

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

class Uuid {
  public:
    using Octets = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default; // the nil UUID
    constexpr explicit Uuid(const Octets& octets) : octets_(octets) {}

    // Random version 4, variant RFC 4122. Throws std::system_error if the system generator fails.
    static Uuid random();

    // Canonical text only: 36 characters, hyphens at 8, 13, 18 and 23, hex digits of either case.
    static std::optional<Uuid> parse(std::string_view text);

    const Octets& octets() const { return octets_; }
    bool isNil() const;

    // Upper-case canonical text.
    std::string string() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
    friend constexpr bool operator==(const Uuid&, const Uuid&) = default;

  private:
    Octets octets_{};
};

} // namespace pelko

template <> struct std::hash<pelko::Uuid> {
    std::size_t operator()(const pelko::Uuid& id) const noexcept;
};
