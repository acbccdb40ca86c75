// The counted replica entry over arbitrary message bytes, against a block tracking two sessions of
// one host. A refused message must leave no plan behind; an accepted one must count what it
// examined, extend by itself to nothing new, commit only with the newest token to the cursors
// its plan read, and leave the block ready for a plan that is discarded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/replica.h>
#include <vector>

namespace {

struct Fixture {
    Fixture() {
        std::memset(host, 7, sizeof(host));
        for (uint8_t session = 1; session <= 2; ++session) {
            pelko_target target;
            std::memcpy(target.host, host, 16);
            std::memset(target.session, session, 16);
            std::memset(target.incarnation, 1, 16);
            targets.push_back(target);
        }
    }
    uint8_t host[16];
    std::vector<pelko_target> targets;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    alignas(8) static uint8_t block[PELKO_REPLICA_SIZE];
    if (pelko_replica_init(block, sizeof(block)) != PELKO_OK)
        std::abort();
    for (const auto& target : fixture.targets) {
        if (pelko_replica_bind(block, &target, 3) != PELKO_OK)
            std::abort();
    }
    std::vector<uint8_t> message(data, data + size);
    uint32_t bits = 0;
    pelko_plan_token token{};
    pelko_replica_work work{99, 99};
    pelko_status status = pelko_replica_prepare_observed(block, fixture.host, message.data(),
                                                         message.size(), &bits, &token, &work);
    if (size > PELKO_REPLICA_MAX_BATCH) {
        if (status != PELKO_OVER_LIMIT || work.events != 99)
            std::abort();
        return 0;
    }
    if (work.events > 32 || work.comparisons > 32 * 2)
        std::abort();
    const pelko_plan_token opened = token;
    // A second prepare tells whether a plan was left open.
    pelko_status again =
        pelko_replica_prepare(block, fixture.host, message.data(), message.size(), &bits, &token);
    if ((status == PELKO_OK) != (again == PELKO_BUSY))
        std::abort();
    if (status != PELKO_OK && (bits != 0 || token.id != 0))
        std::abort();
    if (status != PELKO_OK) {
        // No plan: nothing extends, commits or discards.
        pelko_plan_token none{1, 1};
        if (pelko_replica_commit(block, &none) != PELKO_REFUSED_STATE ||
            pelko_replica_discard(block, &none) != PELKO_REFUSED_STATE)
            std::abort();
        return 0;
    }
    // The same batch again advances nothing, and renews the token.
    uint64_t planned[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (pelko_replica_cursor(block, &fixture.targets[i], &opened, &planned[i]) != PELKO_OK)
            std::abort();
    }
    pelko_plan_token extended = opened;
    work = pelko_replica_work{99, 99};
    if (pelko_replica_extend(block, fixture.host, message.data(), message.size(), &bits, &extended,
                             &work) != PELKO_OK ||
        bits != 0 || extended.id == opened.id || work.events > 32)
        std::abort();
    if (pelko_replica_commit(block, &opened) != PELKO_REFUSED_STATE ||
        pelko_replica_commit(block, &extended) != PELKO_OK)
        std::abort();
    for (int i = 0; i < 2; ++i) {
        uint64_t cursor = 0;
        if (pelko_replica_cursor(block, &fixture.targets[i], nullptr, &cursor) != PELKO_OK ||
            cursor != planned[i])
            std::abort();
    }
    // Committed: the token is spent, and a new plan of the same batch can be discarded.
    if (pelko_replica_discard(block, &extended) != PELKO_REFUSED_STATE)
        std::abort();
    if (pelko_replica_prepare(block, fixture.host, message.data(), message.size(), &bits, &token) !=
            PELKO_OK ||
        bits != 0 || pelko_replica_discard(block, &token) != PELKO_OK)
        std::abort();
    return 0;
}
