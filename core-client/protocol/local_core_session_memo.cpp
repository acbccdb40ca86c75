#include "core-client/protocol/local_core_session_memo.h"

#include <bit>
#include <boost/json/storage_ptr.hpp>
#include <cstdint>

namespace pelko {
namespace {

// The same JSON written the same way: the same kinds, members in the same order. Stricter than
// Boost.JSON's equality (which finds each member by key and takes 1 and 1u for the same number)
// and much cheaper; values it calls different are only decoded again.
bool identical(const boost::json::value& a, const boost::json::value& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case boost::json::kind::object: {
        const auto& x = a.get_object();
        const auto& y = b.get_object();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->key() != j->key() || !identical(i->value(), j->value()))
                return false;
        return true;
    }
    case boost::json::kind::array: {
        const auto& x = a.get_array();
        const auto& y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!identical(x[i], y[i]))
                return false;
        return true;
    }
    case boost::json::kind::string:
        return a.get_string() == b.get_string();
    case boost::json::kind::int64:
        return a.get_int64() == b.get_int64();
    case boost::json::kind::uint64:
        return a.get_uint64() == b.get_uint64();
    case boost::json::kind::double_:
        return std::bit_cast<std::uint64_t>(a.get_double()) ==
               std::bit_cast<std::uint64_t>(b.get_double());
    case boost::json::kind::bool_:
        return a.get_bool() == b.get_bool();
    case boost::json::kind::null:
        return true;
    }
    return false;
}

} // namespace

void LocalCoreSessionMemo::beginList() {
    next_.clear();
}

LocalCoreSession LocalCoreSessionMemo::decode(const boost::json::value& value, std::size_t index,
                                              const std::string& path) {
    // Only objects decode, and a kept value moved out by a list that failed is null: it can
    // never stand for an entry.
    if (value.is_object() && index < last_.size() && identical(last_[index].json, value)) {
        // Moved, not copied: each element is asked for once per list.
        next_.push_back(std::move(last_[index]));
        return next_.back().session;
    }
    LocalCoreSession session = LocalCoreSession::fromJSON(value, path);
    // Copied into the default resource: the parsed reply may live in another.
    next_.push_back({boost::json::value(value, boost::json::storage_ptr()), session});
    return session;
}

void LocalCoreSessionMemo::endList() {
    last_.swap(next_);
    next_.clear();
}

} // namespace pelko
