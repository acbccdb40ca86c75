// The rules every account configuration meets wherever it passes through the core.
#include "accounts_internal.h"
#include "provider_pages.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The records cross the native boundary: their layout is fixed.
static_assert(sizeof(pelko_account_adapter) == 48 &&
              offsetof(pelko_account_adapter, revision) == 32);
static_assert(sizeof(pelko_account_config_account) == 56 &&
              offsetof(pelko_account_config_account, exclusive_credentials) == 52);
static_assert(sizeof(pelko_account_config_pool) == 72 &&
              offsetof(pelko_account_config_pool, projects) == 48 &&
              offsetof(pelko_account_config_pool, default_for_host) == 68);
static_assert(sizeof(pelko_account_configuration) == 40 &&
              offsetof(pelko_account_configuration, pools) == 24);

namespace pelko::native {
namespace {

const AdapterRow kAdapters[] = {
    {{bytesOf("codex-native"), bytesOf("codex"), 1, 1, 1, 0},
     PELKO_ACCOUNT_SIGN_IN_DEVICE_CODE,
     "codex",
     usagePage("codex-native")},
    {{bytesOf("claude-native"), bytesOf("claude"), 1, 1, 1, 0},
     PELKO_ACCOUNT_SIGN_IN_AUTHORIZATION_CODE,
     "claude",
     usagePage("claude-native")},
    {{bytesOf("groq-api-key"), bytesOf("opencode"), 1, 1, 0, 0},
     PELKO_ACCOUNT_SIGN_IN_API_KEY,
     "groq",
     usagePage("groq-api-key")},
};
static_assert(std::size(kAdapters) == PELKO_ACCOUNTS_ADAPTERS);

bool projectPathValid(const std::uint8_t* path, std::size_t length) {
    if (length < 1 || length > 4096 || path[0] != '/' || !printableText(path, length, 1, 4096))
        return false;
    if (length == 1)
        return true;
    // Each piece between slashes, found with memchr: a path is mostly long names.
    const std::uint8_t* end = path + length;
    for (const std::uint8_t* piece = path + 1;;) {
        const auto* slash = static_cast<const std::uint8_t*>(
            std::memchr(piece, '/', static_cast<std::size_t>(end - piece)));
        const std::uint8_t* stop = slash != nullptr ? slash : end;
        const auto n = static_cast<std::size_t>(stop - piece);
        if (n == 0 || (n == 1 && piece[0] == '.') || (n == 2 && piece[0] == '.' && piece[1] == '.'))
            return false;
        if (stop == end)
            return true;
        piece = stop + 1;
    }
}

const pelko_native_bytes& firstMember(const pelko_account_config_pool& pool) {
    return pool.members[0];
}

// The adapter row of a pool that has passed its member checks (that of its first member), as
// its place in the table: every account's adapter was found there before the pools are checked.
std::uint32_t poolAdapter(const pelko_account_configuration& c,
                          const pelko_account_config_pool& pool) {
    return static_cast<std::uint32_t>(adapterRowFind(accountFind(c, firstMember(pool))->adapter) -
                                      adapterRows());
}

// The projects of the pools checked so far, each under its pool's adapter and its pool, for the
// rules that a pool names a project once and no two pools of one adapter share one: one lookup
// for each project rather than a walk over every earlier list, which the largest configuration
// makes 120 pairs of pools of 32 by 32 paths. An open table of at least twice as many slots as
// it will hold projects; only those slots are cleared.
class ClaimedProjects {
  public:
    explicit ClaimedProjects(const pelko_account_configuration& c) {
        std::size_t projects = 0;
        for (std::uint64_t i = 0; i < c.pool_count; ++i)
            projects += static_cast<std::size_t>(
                std::min<std::uint64_t>(c.pools[i].project_count, PELKO_ACCOUNTS_MAX_PROJECTS));
        while (mask_ + 1 < 2 * projects && mask_ + 1 < kSlots)
            mask_ = mask_ * 2 + 1;
        for (std::size_t i = 0; i <= mask_; ++i)
            slots_[i].path = nullptr;
    }

    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // Claims the path for `pool` of this adapter. Answers `pool` when that pool holds it
    // already, else an earlier pool of the adapter that holds it, or kNone. A pool claims each
    // of its paths once, and only pools within the limits claim, so a slot always stays free.
    std::uint32_t claim(std::uint32_t adapter, std::uint32_t pool, const pelko_native_bytes& path) {
        const std::uint32_t hash = hashOf(adapter, path);
        std::uint32_t holder = kNone;
        std::size_t i = hash & mask_;
        for (; slots_[i].path != nullptr; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.hash == hash && slot.adapter == adapter && sameBytes(*slot.path, path)) {
                if (slot.pool == pool)
                    return pool;
                holder = slot.pool;
            }
        }
        slots_[i] = {&path, hash, static_cast<std::uint16_t>(adapter),
                     static_cast<std::uint16_t>(pool)};
        return holder;
    }

  private:
    static constexpr std::size_t kSlots =
        2 * PELKO_ACCOUNTS_MAX_POOLS * PELKO_ACCOUNTS_MAX_PROJECTS;
    static_assert((kSlots & (kSlots - 1)) == 0);

    struct Slot {
        const pelko_native_bytes* path;
        std::uint32_t hash;
        std::uint16_t adapter;
        std::uint16_t pool;
    };

    // Paths of one configuration often share long beginnings and differ in a few bytes, so the
    // hash takes the length and a word from the start, the middle and the end, each folded in
    // so that its every bit reaches the low bits the table is indexed by; paths alike in all of
    // those only cost comparisons.
    static std::uint32_t hashOf(std::uint32_t adapter, const pelko_native_bytes& path) {
        const std::size_t n = lengthOf(path);
        std::uint64_t hash = n * 0x9E3779B97F4A7C15ull + adapter;
        const auto mix = [&hash](std::uint64_t word) {
            hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
            hash ^= hash >> 32;
        };
        if (n >= 8) {
            std::uint64_t head, middle, tail;
            std::memcpy(&head, path.data, 8);
            std::memcpy(&middle, path.data + (n - 8) / 2, 8);
            std::memcpy(&tail, path.data + n - 8, 8);
            mix(head);
            mix(middle);
            mix(tail);
        } else if (n > 0) {
            std::uint64_t word = 0;
            std::memcpy(&word, path.data, n);
            mix(word);
        }
        hash *= 0xC4CEB9FE1A85EC53ull;
        hash ^= hash >> 33;
        return static_cast<std::uint32_t>(hash);
    }

    Slot slots_[kSlots];
    std::size_t mask_ = 1;
};

std::uint32_t validateAccounts(const pelko_account_configuration& c) {
    for (std::uint64_t i = 0; i < c.account_count; ++i) {
        const auto& account = c.accounts[i];
        if (!identifierValid(account.id) || !printableText(account.label, 1, 128))
            return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
        if (adapterRowFind(account.adapter) == nullptr)
            return PELKO_ACCOUNT_UNKNOWN_ADAPTER;
        for (std::uint64_t j = 0; j < i; ++j) {
            if (sameBytes(c.accounts[j].id, account.id))
                return PELKO_ACCOUNT_DUPLICATE_ACCOUNT;
        }
    }
    return 0;
}

std::uint32_t validateMembers(const pelko_account_configuration& c,
                              const pelko_account_config_pool& pool) {
    if (c.account_count == 0)
        return PELKO_ACCOUNT_UNKNOWN_MEMBER;
    // Account ids are unique by now, so a member named twice finds the same account twice.
    static_assert(PELKO_ACCOUNTS_MAX_ACCOUNTS <= 64);
    std::uint64_t named = 0;
    const pelko_native_bytes* adapter = nullptr;
    for (std::uint64_t m = 0; m < pool.member_count; ++m) {
        const auto* account = accountFind(c, pool.members[m]);
        if (account == nullptr)
            return PELKO_ACCOUNT_UNKNOWN_MEMBER;
        const std::uint64_t bit = std::uint64_t{1} << (account - c.accounts);
        if ((named & bit) != 0)
            return PELKO_ACCOUNT_DUPLICATE_ACCOUNT;
        named |= bit;
        if (adapter == nullptr)
            adapter = &account->adapter;
        else if (!sameBytes(*adapter, account->adapter))
            return PELKO_ACCOUNT_MIXED_ADAPTERS;
    }
    return 0;
}

// A pool's projects, claimed as they pass: a path named twice in the pool refuses it at once,
// one that an earlier pool of the same adapter holds only once all of the pool's paths are valid
// (`shared`), as the conflicts between pools are told after each pool's own checks.
std::uint32_t validateProjects(const pelko_account_config_pool& pool, std::uint32_t adapter,
                               std::uint32_t at, ClaimedProjects& claimed, bool* shared) {
    if (pool.project_count > PELKO_ACCOUNTS_MAX_PROJECTS)
        return PELKO_ACCOUNT_OVER_LIMIT;
    for (std::uint64_t p = 0; p < pool.project_count; ++p) {
        const auto& path = pool.projects[p];
        if (!projectPathValid(path.data, lengthOf(path)))
            return PELKO_ACCOUNT_INVALID_PROJECT_PATH;
        const std::uint32_t holder = claimed.claim(adapter, at, path);
        if (holder == at)
            return PELKO_ACCOUNT_POOL_CONFLICT;
        *shared = *shared || holder != ClaimedProjects::kNone;
    }
    return 0;
}

std::uint32_t validatePools(const pelko_account_configuration& c) {
    ClaimedProjects claimed(c);
    bool hostDefault[PELKO_ACCOUNTS_ADAPTERS] = {};
    for (std::uint64_t i = 0; i < c.pool_count; ++i) {
        const auto& pool = c.pools[i];
        if (!identifierValid(pool.id) || pool.member_count < 1 ||
            pool.member_count > PELKO_ACCOUNTS_MAX_MEMBERS) {
            return PELKO_ACCOUNT_INVALID_POOL;
        }
        if (!printableText(pool.label, 1, 128))
            return PELKO_ACCOUNT_INVALID_ACCOUNT_DATA;
        for (std::uint64_t j = 0; j < i; ++j) {
            if (sameBytes(c.pools[j].id, pool.id))
                return PELKO_ACCOUNT_DUPLICATE_POOL;
        }
        if (const std::uint32_t error = validateMembers(c, pool); error != 0)
            return error;
        const std::uint32_t adapter = poolAdapter(c, pool);
        bool shared = false;
        if (const std::uint32_t error =
                validateProjects(pool, adapter, static_cast<std::uint32_t>(i), claimed, &shared);
            error != 0) {
            return error;
        }
        // No earlier pool of the same adapter may also be the host's default or hold one of
        // this pool's projects.
        if (shared || (pool.default_for_host != 0 && hostDefault[adapter]))
            return PELKO_ACCOUNT_POOL_CONFLICT;
        hostDefault[adapter] = hostDefault[adapter] || pool.default_for_host != 0;
    }
    return 0;
}

} // namespace

const AdapterRow* adapterRows() {
    return kAdapters;
}

const AdapterRow* adapterRowFind(const pelko_native_bytes& id) {
    for (const auto& adapter : kAdapters) {
        if (sameBytes(adapter.row.id, id))
            return &adapter;
    }
    return nullptr;
}

bool printableText(const std::uint8_t* text, std::size_t length, std::size_t min, std::size_t max) {
    if (length < min || length > max)
        return false;
    std::uint8_t high = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, the last block overlapping the one before it, so only a text
    // shorter than a block goes byte by byte.
    if (length >= 16) {
        const __m128i lastControl = _mm_set1_epi8(0x1F);
        const __m128i del = _mm_set1_epi8(0x7F);
        __m128i seen = _mm_setzero_si128();
        for (;;) {
            if (length - i < 16)
                i = length - 16;
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            // Unsigned x <= 0x1F exactly when max(x, 0x1F) is 0x1F.
            const __m128i refused =
                _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(block, lastControl), lastControl),
                             _mm_cmpeq_epi8(block, del));
            if (_mm_movemask_epi8(refused) != 0)
                return false;
            seen = _mm_or_si128(seen, block);
            i += 16;
            if (i >= length)
                break;
        }
        high = _mm_movemask_epi8(seen) != 0 ? 0x80 : 0;
        i = length;
    }
#endif
    for (; i < length; ++i) {
        if (text[i] < 0x20 || text[i] == 0x7f)
            return false;
        high |= text[i];
    }
    return (high & 0x80) == 0 || utf8_valid(text, length); // plain ASCII is valid UTF-8
}

const pelko_account_config_account* accountFind(const pelko_account_configuration& c,
                                                const pelko_native_bytes& id) {
    for (std::uint64_t i = 0; i < c.account_count; ++i) {
        if (sameBytes(c.accounts[i].id, id))
            return &c.accounts[i];
    }
    return nullptr;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" uint32_t
pelko_account_configuration_validate(const pelko_account_configuration* configuration) {
    if (configuration == nullptr)
        return PELKO_JSON_BAD_ARGUMENT;
    const auto& c = *configuration;
    if (c.revision > static_cast<std::uint64_t>(INT64_MAX) ||
        c.account_count > PELKO_ACCOUNTS_MAX_ACCOUNTS || c.pool_count > PELKO_ACCOUNTS_MAX_POOLS) {
        return PELKO_ACCOUNT_OVER_LIMIT;
    }
    if (const std::uint32_t error = validateAccounts(c); error != 0)
        return error;
    return validatePools(c);
}

extern "C" const pelko_account_adapter* pelko_account_adapter_lookup(const uint8_t* id,
                                                                     ptrdiff_t length) {
    if (!range_ok(id, length))
        return nullptr;
    const AdapterRow* row = adapterRowFind(bytesOf(id, usize(length)));
    return row == nullptr ? nullptr : &row->row;
}

extern "C" uint32_t pelko_account_project_path_check(const uint8_t* path, ptrdiff_t length) {
    if (!range_ok(path, length))
        return PELKO_JSON_BAD_ARGUMENT;
    return projectPathValid(path, usize(length)) ? 0 : PELKO_ACCOUNT_INVALID_PROJECT_PATH;
}
