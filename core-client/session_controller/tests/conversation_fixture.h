#pragma once

// Controllers whose session has a saved conversation: message events saved in the client
// database, and a checkpoint (with the item the view last showed) left by an earlier feed.

#include "core-client/session_controller/core_session_restore.h"
#include "core-client/session_controller/tests/controller_fixture.h"
#include "core-storage/replica/replica_operations.h"
#include "core/platform/signposter.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelko::test_support {

class ConversationFixture : public ControllerFixture {
  protected:
    static storage::CoreSessionEvent messageEvent(std::uint64_t sequence,
                                                  const CoreSessionTarget& at = kFollowed) {
        const std::string line =
            R"({"version":1,"provider":"claude","kind":"message","event_id":"m)" +
            std::to_string(sequence) + R"(","text":"said )" + std::to_string(sequence) + "\"}\n";
        std::array<std::uint8_t, 16> message{};
        message[0] = static_cast<std::uint8_t>(sequence);
        message[15] = 0x6b;
        return {at, sequence, CoreIdentity(message), 5, Bytes(line.begin(), line.end())};
    }
    // Saves messages `first` to `last` and moves the saved cursor from `first - 1`.
    void saveMessages(std::uint64_t first, std::uint64_t last) {
        storage::CoreReplicaPage page;
        for (std::uint64_t s = first; s <= last; ++s)
            page.events.push_back(messageEvent(s));
        page.cursors.push_back({kFollowed, first - 1, last});
        ASSERT_EQ(run([&] { return storage::replica::persist(*database_, page); }),
                  storage::CoreStorageOutcome::committed);
    }
    // What an earlier presentation leaves in a pool: the state kept warm, at the saved cursor,
    // remembering `anchor` as the item last shown. Returns the conversation it saw.
    CoreConversationUpdate
    leaveWarm(std::function<std::optional<CoreConversationAnchor>(const CoreConversationUpdate&)>
                  anchor) {
        auto feed = pool_->feed(session_);
        auto seen = run([&] { return feed->refresh(); });
        run([&] { return feed->release(anchor(seen)); });
        return seen;
    }
    // The controller of the test on the state the pool kept.
    Controller& openWarm() {
        controller_ = make(pool_->feed(session_));
        seen_ = controller_->observe([this](const Controller::State&) { ++notified_; });
        return *controller_;
    }
    // What an earlier presentation leaves without a pool: a checkpoint at the saved cursor.
    void leaveCheckpoint() {
        auto feed = makeFeed();
        run([&] { return feed->refresh(); });
        run([&] { return feed->release(); });
    }

    void restoreOnce() {
        run([&] { return CoreSessionRestore::restoreOnce(*controller_); });
    }
    void restoreSaved() {
        run([&] { return CoreSessionRestore::restoreSaved(*controller_); });
    }

    // A conversation of the followed session at `cursor` with one item per sequence given.
    static CoreConversationUpdate conversationWith(std::uint64_t cursor,
                                                   std::vector<std::uint64_t> sequences,
                                                   const CoreSessionTarget& at = kFollowed) {
        CoreConversationUpdate update;
        update.snapshot.target = at;
        update.snapshot.cursor = cursor;
        for (auto sequence : sequences) {
            CoreConversationItem item;
            item.id = "item-" + std::to_string(sequence);
            item.sequence = sequence;
            update.snapshot.items.push_back(item);
        }
        return update;
    }

    std::size_t intervals(const std::string& name) const {
        const auto all = signposts_->records();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const platform::SignpostRecord& r) {
                return r.name == name && r.message.empty();
            }));
    }

    void TearDown() override {
        run([&] { return pool_->purge(); });
        ControllerFixture::TearDown();
    }

    std::shared_ptr<CoreConversationPool> pool_ = makePool();
    std::shared_ptr<platform::MemorySignpostRecorder> signposts_ =
        std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder recording_{signposts_};
};

} // namespace pelko::test_support
