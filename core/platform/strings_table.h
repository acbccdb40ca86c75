#pragma once

// The strings table of user-visible texts. Every text has a stable key ("g." followed by 20
// hexadecimal digits), an English default and a comment naming the type and member it serves.
// Code declares its texts as constants and asks for them at the point of use:
//
//   inline constexpr pelko::platform::LocalizedText kDatabaseBusy{
//       "g.0123456789abcdef0123", "The database is busy.",
//       "CoreDatabaseError.storage description: the database could not be used right now"};
//   std::string text = pelko::platform::localized(kDatabaseBusy);
//   std::string withArgs = pelko::platform::localizedFormat(kSomething, {"3", "host"});
//
// Without an installed table (or for a key it lacks) the English default is used. Tests install
// a MemoryStringsTable to check that lookups go by key.

#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelko::platform {

struct LocalizedText {
    std::string_view key;
    std::string_view english;
    std::string_view comment;
};

// "g." and exactly 20 hexadecimal digits.
constexpr bool isStringKey(std::string_view key) {
    if (key.size() != 22 || key[0] != 'g' || key[1] != '.')
        return false;
    for (std::size_t i = 2; i < key.size(); ++i) {
        char c = key[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

class StringsTable {
  public:
    virtual ~StringsTable() = default;
    virtual std::optional<std::string> lookup(std::string_view key) const = 0;
};

class MemoryStringsTable final : public StringsTable {
  public:
    void set(std::string key, std::string text);
    std::optional<std::string> lookup(std::string_view key) const override;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> texts_;
};

void installStringsTable(std::shared_ptr<StringsTable> table);

class ScopedStringsTable {
  public:
    explicit ScopedStringsTable(std::shared_ptr<StringsTable> table);
    ~ScopedStringsTable();
    ScopedStringsTable(const ScopedStringsTable&) = delete;
    ScopedStringsTable& operator=(const ScopedStringsTable&) = delete;

  private:
    std::shared_ptr<StringsTable> previous_;
};

// The texts name the computer they run on "this Mac". A desktop of another kind installs its own
// word for it (Linux: "computer"), and every English text then reads with that word: "Checking
// this computer", "Replace This Computer’s Host" (Title Case where the text uses it), and "another
// Mac" (the owner's other devices) reads "a Mac". Translations from an installed table are left as
// they are: they name the device in their own language. None, the default, keeps the texts as
// written.
void installThisDeviceWord(std::optional<std::string> word);

class ScopedThisDeviceWord {
  public:
    explicit ScopedThisDeviceWord(std::optional<std::string> word);
    ~ScopedThisDeviceWord();
    ScopedThisDeviceWord(const ScopedThisDeviceWord&) = delete;
    ScopedThisDeviceWord& operator=(const ScopedThisDeviceWord&) = delete;

  private:
    std::optional<std::string> previous_;
};

// `english` with the installed word for this device in place of "Mac" where the text names this
// device; unchanged when none is installed.
std::string withThisDeviceWord(std::string_view english);

std::string localized(const LocalizedText& text);

// localized(text) with its placeholders filled in order: "%@", "%s", "%d", "%ld", "%lld", "%u",
// "%lu", "%llu" each take the next argument; "%%" is "%".
std::string localizedFormat(const LocalizedText& text,
                            std::initializer_list<std::string_view> arguments);
std::string fillPlaceholders(std::string_view format,
                             std::initializer_list<std::string_view> arguments);

} // namespace pelko::platform
