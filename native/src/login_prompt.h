// The sign-in prompt of an accounts reply, read and checked against the configuration.
#pragma once

#include "accounts_internal.h"

namespace pelko::native {

struct LoginPrompt {
    pelko_native_bytes login_attempt; // empty when absent
    pelko_native_bytes url;
    pelko_native_bytes user_code;
    std::uint32_t expects_code;
    std::uint32_t secret_input;
    std::int64_t expires_at;
    std::int64_t expires_in_ms; // negative values as 0
};

// `login_account` is null when the reply names none.
std::uint32_t loginPromptRead(const pelko_json_value* prompt,
                              const pelko_native_bytes* login_account,
                              const pelko_account_configuration& configuration, LoginPrompt* out);

bool loginUrlValid(const pelko_native_bytes& provider, const std::uint8_t* url, std::size_t length);
bool loginQueryValid(const std::uint8_t* query, std::size_t length);
bool loginUserCodeValid(const std::uint8_t* code, std::size_t length);

} // namespace pelko::native
