#pragma once

#include <boost/json/object.hpp>

namespace pelko {

// Draft transfer records between devices, kept whole until draft transfer models them.
struct CoreDraftTransferInput {
    boost::json::object fields;
    friend bool operator==(const CoreDraftTransferInput&, const CoreDraftTransferInput&) = default;
};
struct CoreDraftTransferRecipient {
    boost::json::object fields;
    friend bool operator==(const CoreDraftTransferRecipient&,
                           const CoreDraftTransferRecipient&) = default;
};
struct CoreDraftTransferOffer {
    boost::json::object fields;
    friend bool operator==(const CoreDraftTransferOffer&, const CoreDraftTransferOffer&) = default;
};

} // namespace pelko
