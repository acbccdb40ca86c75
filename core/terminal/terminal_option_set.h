#pragma once

#include <cstdint>
#include <optional>

namespace pelko {

// A set of flags over an unsigned 32-bit raw value, with the usual set operations. `Self` is the
// set type deriving from it, so every operation hands back that type.
template <class Self> struct TerminalOptionSet {
    std::uint32_t rawValue = 0;

    constexpr TerminalOptionSet() = default;
    constexpr explicit TerminalOptionSet(std::uint32_t raw) : rawValue(raw) {}

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(Self member) const {
        return (rawValue & member.rawValue) == member.rawValue;
    }
    constexpr bool isSubset(Self other) const { return (rawValue & ~other.rawValue) == 0; }
    constexpr bool isDisjoint(Self other) const { return (rawValue & other.rawValue) == 0; }

    constexpr Self unionWith(Self other) const { return Self(rawValue | other.rawValue); }
    constexpr Self intersection(Self other) const { return Self(rawValue & other.rawValue); }
    constexpr Self symmetricDifference(Self other) const { return Self(rawValue ^ other.rawValue); }

    // Adds the members; true when some were not in the set yet.
    constexpr bool insert(Self member) {
        const bool added = !contains(member);
        rawValue |= member.rawValue;
        return added;
    }
    // Takes the members out; the ones that were in the set, or none.
    constexpr std::optional<Self> remove(Self member) {
        const Self present = intersection(member);
        rawValue &= ~member.rawValue;
        return present.isEmpty() ? std::nullopt : std::optional<Self>(present);
    }
    // Adds the members; the ones that were in the set already, or none.
    constexpr std::optional<Self> update(Self member) {
        const Self present = intersection(member);
        rawValue |= member.rawValue;
        return present.isEmpty() ? std::nullopt : std::optional<Self>(present);
    }

    friend constexpr Self operator|(Self a, Self b) { return a.unionWith(b); }
    friend constexpr Self operator&(Self a, Self b) { return a.intersection(b); }
    friend constexpr Self operator^(Self a, Self b) { return a.symmetricDifference(b); }
    friend constexpr bool operator==(TerminalOptionSet a, TerminalOptionSet b) {
        return a.rawValue == b.rawValue;
    }
};

} // namespace pelko
