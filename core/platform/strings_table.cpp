/*
 * Turns a LocalizedText into display text. localized() takes the installed table's text for the
 * key, or falls back to the English with "this Mac" adapted to the installed device word;
 * localizedFormat() then fills the placeholders. Table and device word are process-wide, both
 * guarded by tableMutex, and readers copy them out and release the mutex before using them. That
 * matters because localized() can go on to withThisDeviceWord(), which takes the same
 * non-recursive mutex.
 */
#include "core/platform/strings_table.h"

#include <array>
#include <vector>

namespace pelko::platform {
namespace {

std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<StringsTable>& installedTable() {
    static std::shared_ptr<StringsTable> table;
    return table;
}

std::optional<std::string>& installedDeviceWord() {
    static std::optional<std::string> word;
    return word;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The word before `end` (letters only), and whether it opens its sentence.
struct WordBefore {
    std::string_view word;
    bool opensSentence = true;
};

// Walks backwards from end: over spaces, over letters for the word, then over spaces again to see
// what precedes it. For "Replace This Mac" with end at "Mac" it gives "This" and false, as an "e"
// precedes it. With no letters there the word is empty and matches nothing in the caller.
WordBefore wordBefore(std::string_view text, std::size_t end) {
    std::size_t i = end;
    while (i > 0 && text[i - 1] == ' ')
        --i;
    const std::size_t wordEnd = i;
    while (i > 0 && isLetter(text[i - 1]))
        --i;
    WordBefore out{text.substr(i, wordEnd - i)};
    std::size_t j = i;
    while (j > 0 && text[j - 1] == ' ')
        --j;
    // Only the text's start or a sentence's end before it: a word after "Replace" or ">" is
    // inside a title.
    out.opensSentence = j == 0 || text[j - 1] == '.' || text[j - 1] == '!' || text[j - 1] == '?' ||
                        text[j - 1] == '\n' || text[j - 1] == '"';
    return out;
}

// Copies the text in pieces: copied is the end of what has already been handled, and an occurrence
// that is skipped stays in the pending piece until the next append. So with "PC", "On this Mac"
// becomes "On this PC", while "On a Mac" comes out unchanged.
std::string replaceDeviceWord(std::string_view english, const std::string& word) {
    static constexpr std::string_view kMac = "Mac";
    std::string out;
    out.reserve(english.size() + 8);
    std::size_t copied = 0;
    for (std::size_t at = english.find(kMac); at != std::string_view::npos;
         at = english.find(kMac, at + kMac.size())) {
        const std::size_t after = at + kMac.size();
        // A letter on either side means a longer word, such as "iMac" or "Macs".
        if ((at > 0 && isLetter(english[at - 1])) ||
            (after < english.size() && isLetter(english[after])))
            continue;
        const auto before = wordBefore(english, at);
        if (before.word == "another") {
            // The owner's other devices are Macs or phones, never "another" of this one's kind.
            const std::size_t start = static_cast<std::size_t>(before.word.data() - english.data());
            // The word is a view into english, so start is its offset there; cutting at it drops
            // "another" along with "Mac".
            out.append(english.substr(copied, start - copied));
            out += "a Mac";
            copied = after;
            continue;
        }
        if (before.word != "this" && before.word != "This")
            continue;
        out.append(english.substr(copied, at - copied));
        std::string replacement = word;
        // In "Replace This Mac" the word "computer" becomes "Computer"; in "This Mac is ready" it
        // stays lower case, because "This" is capital only as the sentence's first word.
        const bool title = before.word == "This" && !before.opensSentence;
        if (title && !replacement.empty() && replacement[0] >= 'a' && replacement[0] <= 'z')
            replacement[0] = static_cast<char>(replacement[0] - 'a' + 'A');
        out += replacement;
        copied = after;
    }
    out.append(english.substr(copied));
    return out;
}

} // namespace

void MemoryStringsTable::set(std::string key, std::string text) {
    std::lock_guard lock(mutex_);
    texts_[std::move(key)] = std::move(text);
}

std::optional<std::string> MemoryStringsTable::lookup(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto found = texts_.find(key);
    if (found == texts_.end())
        return std::nullopt;
    return found->second;
}

void installStringsTable(std::shared_ptr<StringsTable> table) {
    std::lock_guard lock(tableMutex());
    installedTable() = std::move(table);
}

ScopedStringsTable::ScopedStringsTable(std::shared_ptr<StringsTable> table) {
    std::lock_guard lock(tableMutex());
    previous_ = std::exchange(installedTable(), std::move(table));
}

ScopedStringsTable::~ScopedStringsTable() {
    std::lock_guard lock(tableMutex());
    installedTable() = std::move(previous_);
}

void installThisDeviceWord(std::optional<std::string> word) {
    std::lock_guard lock(tableMutex());
    installedDeviceWord() = std::move(word);
}

ScopedThisDeviceWord::ScopedThisDeviceWord(std::optional<std::string> word) {
    std::lock_guard lock(tableMutex());
    previous_ = std::exchange(installedDeviceWord(), std::move(word));
}

ScopedThisDeviceWord::~ScopedThisDeviceWord() {
    std::lock_guard lock(tableMutex());
    installedDeviceWord() = std::move(previous_);
}

std::string withThisDeviceWord(std::string_view english) {
    std::optional<std::string> word;
    {
        std::lock_guard lock(tableMutex());
        word = installedDeviceWord();
    }
    if (!word)
        return std::string(english);
    return replaceDeviceWord(english, *word);
}

std::string localized(const LocalizedText& text) {
    std::shared_ptr<StringsTable> table;
    {
        std::lock_guard lock(tableMutex());
        table = installedTable();
    }
    if (table) {
        // Table text is returned as it stands; the device word is applied only to the English.
        if (auto found = table->lookup(text.key))
            return *found;
    }
    return withThisDeviceWord(text.english);
}

// Each placeholder takes the next argument as plain text, whatever its kind: "%@ has %lld" with
// "A" and "2" gives "A has 2". A placeholder without an argument left becomes nothing, and surplus
// arguments are ignored. Inserted text is not scanned again.
std::string fillPlaceholders(std::string_view format,
                             std::initializer_list<std::string_view> arguments) {
    static constexpr std::array<std::string_view, 8> kPlaceholders{"%llu", "%lld", "%lu", "%ld",
                                                                   "%@",   "%s",   "%d",  "%u"};
    std::vector<std::string_view> args(arguments);
    std::size_t next = 0;
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        auto rest = format.substr(i);
        // Tested first so that "%%d" gives "%d" in the output and uses up no argument.
        if (rest.starts_with("%%")) {
            out += '%';
            i += 2;
            continue;
        }
        bool matched = false;
        for (auto placeholder : kPlaceholders) {
            if (rest.starts_with(placeholder)) {
                if (next < args.size())
                    out += args[next++];
                i += placeholder.size();
                matched = true;
                break;
            }
        }
        if (!matched)
            out += format[i++];
    }
    return out;
}

std::string localizedFormat(const LocalizedText& text,
                            std::initializer_list<std::string_view> arguments) {
    return fillPlaceholders(localized(text), arguments);
}

} // namespace pelko::platform
