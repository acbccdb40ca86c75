// A message's attachments bound to its reserved command, in the database's turn.

#include "core-storage/database/core_conversation_database.h"

namespace pelko::storage {

void CoreConversationDatabase::recordMessageAssets(std::span<const CoreAssetDescriptor> attachments,
                                                   std::string_view text,
                                                   const CorePendingCommand& command) {
    assertOnStrand();
    CoreAssetStorage::recordMessageAssets(*database_, attachments, text, command);
}

} // namespace pelko::storage
