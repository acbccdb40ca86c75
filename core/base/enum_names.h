#pragma once

// The names of an enumeration's cases, read both ways: the one table each enumeration's wire or
// JSON words live in, and the lookups every such table shares. A table that must name every case
// says so at compile time with namesEveryCase.
//
//   constexpr EnumNames<Kind, 2> kKindNames{{{Kind::view, "view"}, {Kind::steer, "steer"}}};
//   static_assert(namesEveryCase(kKindNames, Kind::steer));
//   enumName(Kind::view, kKindNames);      // "view"
//   enumFromName("steer", kKindNames);     // Kind::steer
//   enumFromName("other", kKindNames);     // std::nullopt

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pelko {

// (case, name) pairs; a case's name is the text of its first entry.
template <class E, std::size_t N> using EnumNames = std::array<std::pair<E, std::string_view>, N>;

// The name of `value`, or an empty text when the table has none.
template <class E, std::size_t N>
constexpr std::string_view enumName(E value, const EnumNames<E, N>& table) {
    for (const auto& [member, name] : table)
        if (member == value)
            return name;
    return {};
}

// The case named exactly `name`, or nothing when the table has no such name.
template <class E, std::size_t N>
constexpr std::optional<E> enumFromName(std::string_view name, const EnumNames<E, N>& table) {
    for (const auto& [member, text] : table)
        if (text == name)
            return member;
    return std::nullopt;
}

// No case is listed twice and no name is empty or given twice.
template <class E, std::size_t N> constexpr bool namesAreDistinct(const EnumNames<E, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].second.empty())
            return false;
        for (std::size_t j = i + 1; j < N; ++j)
            if (table[i].first == table[j].first || table[i].second == table[j].second)
                return false;
    }
    return true;
}

// The table names each case from `first` to `last` (by their values, which run without a gap)
// exactly once, with distinct names, and nothing else.
template <class E, std::size_t N>
constexpr bool namesEveryCase(const EnumNames<E, N>& table, E first, E last) {
    static_assert(std::is_enum_v<E>);
    using U = std::underlying_type_t<E>;
    const auto low = static_cast<U>(first);
    const auto high = static_cast<U>(last);
    if (high < low || static_cast<std::size_t>(high - low) + 1 != N)
        return false;
    for (const auto& entry : table) {
        const auto value = static_cast<U>(entry.first);
        if (value < low || value > high)
            return false;
    }
    return namesAreDistinct(table);
}

// As above for an enumeration whose cases run from zero to `last`.
template <class E, std::size_t N>
constexpr bool namesEveryCase(const EnumNames<E, N>& table, E last) {
    return namesEveryCase(table, static_cast<E>(0), last);
}

} // namespace pelko
