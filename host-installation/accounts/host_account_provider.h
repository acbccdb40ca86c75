#pragma once

// The providers whose subscriptions the host pools, as the setup application manages them. A
// provider's raw value is its identity and the provider id of the native accounts rules: its
// native adapter is the raw value with "-native", its whole-provider pool the raw value with
// "-all".
//
//   for (HostAccountProvider provider : HostAccountProvider::allCases())
//       show(provider.title(), controller.rows(provider));
//   auto codex = HostAccountProvider::fromRawValue("codex");   // "Codex" gives none

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

class HostAccountProvider {
  public:
    enum Value { claude, codex };

    constexpr HostAccountProvider(Value value) : value_(value) {}

    static constexpr std::array<HostAccountProvider, 2> allCases() { return {claude, codex}; }
    // Exact, case-sensitive match of a raw value only.
    static std::optional<HostAccountProvider> fromRawValue(std::string_view raw);

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The display name; not localized.
    std::string_view title() const;
    std::string nativeAdapter() const;
    std::string wholeProviderPoolID() const;

    friend bool operator==(HostAccountProvider, HostAccountProvider) = default;

  private:
    Value value_;
};

} // namespace pelko

template <> struct std::hash<pelko::HostAccountProvider> {
    std::size_t operator()(pelko::HostAccountProvider provider) const noexcept {
        return std::hash<std::string_view>()(provider.rawValue());
    }
};
