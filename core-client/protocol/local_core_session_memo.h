#pragma once

// The entries of the last session list a client decoded, kept with their JSON. Decoding an entry
// depends on its JSON alone, so an entry written exactly as the one at the same place of the last
// list (same kinds, members in the same order) is copied instead of being decoded again: a host's
// unchanged listing then costs a comparison per entry. Any other entry is decoded again.
//
//   LocalCoreSessionMemo memo;
//   auto response = LocalCoreResponse::decode(body, &memo);  // its "sessions" through the memo

#include "core-client/protocol/local_core_session.h"

#include <boost/json/value.hpp>
#include <cstddef>
#include <string>
#include <vector>

namespace pelko {

class LocalCoreSessionMemo {
  public:
    // Starts a list; a list that ends without endList (it failed) replaces nothing.
    void beginList();
    // The entry of `value`, the list's element `index`: a copy of the kept one when the last
    // list's element `index` was written exactly so, otherwise newly decoded. A value that fails to
    // decode throws as LocalCoreSession::fromJSON does.
    LocalCoreSession decode(const boost::json::value& value, std::size_t index,
                            const std::string& path);
    // Ends the list: its entries are kept in place of the last list's.
    void endList();

    std::size_t size() const { return last_.size(); }

  private:
    struct Kept {
        boost::json::value json;
        LocalCoreSession session;
    };
    std::vector<Kept> last_;
    std::vector<Kept> next_;
};

} // namespace pelko
