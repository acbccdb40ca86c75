/*
 * Joins host names and fixed paths into constant page addresses at compile time and hands them out
 * as read-only tables. Each row points at one of those texts and carries its length, and the three
 * public functions return pointers into the tables or the texts. Nothing is allocated or changed
 * at run time, so what they return stays valid for the whole program. Sign-in and callback rows
 * are keyed by provider name, usage rows by adapter name, and the two sets of names differ.
 */
#include "provider_pages.h"

#include <cstring>
#include <iterator>

namespace pelko::native {
namespace {

// Each provider's published host names.
enum Host : std::uint8_t {
    kCodexAuthentication,
    kCodexChat,
    kClaudeChat,
    kClaudeMain,
    kClaudePlatform,
    kClaudeConsole,
    kGroqConsole,
};

// Indexed by Host, so the rows must stay in the order of the enum.
constexpr const char* kHostNames[] = {
    "auth.openai.com",       // kCodexAuthentication
    "chatgpt.com",           // kCodexChat
    "claude.ai",             // kClaudeChat
    "claude.com",            // kClaudeMain
    "platform.claude.com",   // kClaudePlatform
    "console.anthropic.com", // kClaudeConsole
    "console.groq.com",      // kGroqConsole
};

// "https://" + host + path, built at compile time so every page is one constant text.
struct PageText {
    char text[96] = {};
    std::size_t length = 0;
};

// The array starts zeroed, so a text of at most 95 characters keeps its end mark; a longer one
// than the array holds stops the build. "/keys" on kGroqConsole gives 8 + 16 + 5 = 29 characters.
constexpr PageText pageText(Host host, const char* path) {
    PageText out;
    for (const char* p : {"https://", kHostNames[host], path}) {
        while (*p != 0)
            out.text[out.length++] = *p++;
    }
    return out;
}

constexpr PageText kCodexAuthDevice = pageText(kCodexAuthentication, "/codex/device");
constexpr PageText kCodexChatDevice = pageText(kCodexChat, "/codex/device");
constexpr PageText kClaudeChatAuthorize = pageText(kClaudeChat, "/oauth/authorize");
constexpr PageText kClaudeMainAuthorize = pageText(kClaudeMain, "/cai/oauth/authorize");
constexpr PageText kClaudePlatformAuthorize = pageText(kClaudePlatform, "/oauth/authorize");
constexpr PageText kClaudeConsoleAuthorize = pageText(kClaudeConsole, "/oauth/authorize");
constexpr PageText kGroqKeys = pageText(kGroqConsole, "/keys");
constexpr PageText kClaudePlatformCallback = pageText(kClaudePlatform, "/oauth/code/callback");
constexpr PageText kClaudeConsoleCallback = pageText(kClaudeConsole, "/oauth/code/callback");
constexpr PageText kClaudeChatCallback = pageText(kClaudeChat, "/oauth/code/callback");
constexpr PageText kCodexUsage = pageText(kCodexChat, "/settings/usage");
constexpr PageText kClaudeUsage = pageText(kClaudeChat, "/settings/usage");
constexpr PageText kGroqUsage = pageText(kGroqConsole, "/dashboard/usage");

// The row keeps a pointer into `url`, which must therefore be a constant of static storage.
constexpr ProviderPage page(const char* provider, const PageText& url, bool takes_query) {
    return {provider, url.text, url.length, takes_query};
}

constexpr ProviderPage kSignIn[] = {
    page("codex", kCodexAuthDevice, false),
    page("codex", kCodexChatDevice, false),
    page("claude", kClaudeChatAuthorize, true),
    page("claude", kClaudeMainAuthorize, true),
    page("claude", kClaudePlatformAuthorize, true),
    page("claude", kClaudeConsoleAuthorize, true),
    page("groq", kGroqKeys, false),
};

constexpr ProviderPage kCallbacks[] = {
    page("claude", kClaudePlatformCallback, false),
    page("claude", kClaudeConsoleCallback, false),
    page("claude", kClaudeChatCallback, false),
};

// An adapter is matched by its whole name: "codex" finds nothing here, "codex-native" does.
constexpr ProviderPage kUsage[] = {
    page("codex-native", kCodexUsage, false),
    page("claude-native", kClaudeUsage, false),
    page("groq-api-key", kGroqUsage, false),
};

} // namespace

const ProviderPage* signInPages(std::size_t* count) {
    *count = std::size(kSignIn);
    return kSignIn;
}

const ProviderPage* codeCallbackPages(std::size_t* count) {
    *count = std::size(kCallbacks);
    return kCallbacks;
}

// `adapter` must be a zero-terminated string, as strcmp reads it.
pelko_native_bytes usagePage(const char* adapter) {
    for (const auto& row : kUsage) {
        if (std::strcmp(row.provider, adapter) == 0)
            return {reinterpret_cast<const std::uint8_t*>(row.url),
                    static_cast<std::ptrdiff_t>(row.length)};
    }
    return {nullptr, 0};
}

} // namespace pelko::native
