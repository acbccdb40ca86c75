// The rules every account configuration meets wherever it passes through the core.
#include "accounts_internal.h"
#include "provider_pages.h"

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
    std::size_t start = 1;
    for (std::size_t i = 1; i <= length; ++i) {
        if (i < length && path[i] != '/')
            continue;
        const std::size_t n = i - start;
        const std::uint8_t* piece = path + start;
        if (n == 0 || (n == 1 && piece[0] == '.') || (n == 2 && piece[0] == '.' && piece[1] == '.'))
            return false;
        start = i + 1;
    }
    return true;
}

const pelko_native_bytes& firstMember(const pelko_account_config_pool& pool) {
    return pool.members[0];
}

// The adapter of a pool that has passed its member checks: that of its first member.
const pelko_native_bytes& poolAdapter(const pelko_account_configuration& c,
                                      const pelko_account_config_pool& pool) {
    return accountFind(c, firstMember(pool))->adapter;
}

bool hasProject(const pelko_account_config_pool& pool, const pelko_native_bytes& path) {
    for (std::uint64_t i = 0; i < pool.project_count; ++i) {
        if (sameBytes(pool.projects[i], path))
            return true;
    }
    return false;
}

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
    const pelko_native_bytes* adapter = nullptr;
    for (std::uint64_t m = 0; m < pool.member_count; ++m) {
        const auto* account = accountFind(c, pool.members[m]);
        if (account == nullptr)
            return PELKO_ACCOUNT_UNKNOWN_MEMBER;
        for (std::uint64_t k = 0; k < m; ++k) {
            if (sameBytes(pool.members[k], pool.members[m]))
                return PELKO_ACCOUNT_DUPLICATE_ACCOUNT;
        }
        if (adapter == nullptr)
            adapter = &account->adapter;
        else if (!sameBytes(*adapter, account->adapter))
            return PELKO_ACCOUNT_MIXED_ADAPTERS;
    }
    return 0;
}

std::uint32_t validateProjects(const pelko_account_config_pool& pool) {
    if (pool.project_count > PELKO_ACCOUNTS_MAX_PROJECTS)
        return PELKO_ACCOUNT_OVER_LIMIT;
    for (std::uint64_t p = 0; p < pool.project_count; ++p) {
        const auto& path = pool.projects[p];
        if (!projectPathValid(path.data, lengthOf(path)))
            return PELKO_ACCOUNT_INVALID_PROJECT_PATH;
        for (std::uint64_t k = 0; k < p; ++k) {
            if (sameBytes(pool.projects[k], path))
                return PELKO_ACCOUNT_POOL_CONFLICT;
        }
    }
    return 0;
}

std::uint32_t validatePools(const pelko_account_configuration& c) {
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
        if (const std::uint32_t error = validateProjects(pool); error != 0)
            return error;
        const auto& adapter = poolAdapter(c, pool);
        for (std::uint64_t j = 0; j < i; ++j) {
            const auto& earlier = c.pools[j];
            if (!sameBytes(poolAdapter(c, earlier), adapter))
                continue;
            if (pool.default_for_host != 0 && earlier.default_for_host != 0)
                return PELKO_ACCOUNT_POOL_CONFLICT;
            for (std::uint64_t p = 0; p < pool.project_count; ++p) {
                if (hasProject(earlier, pool.projects[p]))
                    return PELKO_ACCOUNT_POOL_CONFLICT;
            }
        }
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
    for (std::size_t i = 0; i < length; ++i) {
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
