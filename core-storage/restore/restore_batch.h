#pragma once

// The batch a reopened session restores from: its draft, receipts, attachments and decisions.

#include "core-storage/assets/asset_records.h"
#include "core-storage/database/core_receipt_values.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core-storage/drafts/draft_storage.h"
#include "core/base/uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelko::storage {

struct CoreSessionRestoreBatch {
    CoreDraftSnapshot draft;
    std::vector<CoreReceiptEntry> submittedReceipts;
    bool hasUnconfirmedInput = false;
    CoreReceiptPage receiptPage;
    std::map<Uuid, std::string> unconfirmedTexts;
    bool requiresDraftReview = false;
    std::vector<CoreAssetRecord> attachments;
    CoreDecisionPage decisionPage;
};

} // namespace pelko::storage
