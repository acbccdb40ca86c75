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

std::string localized(const LocalizedText& text) {
    std::shared_ptr<StringsTable> table;
    {
        std::lock_guard lock(tableMutex());
        table = installedTable();
    }
    if (table) {
        if (auto found = table->lookup(text.key))
            return *found;
    }
    return std::string(text.english);
}

std::string fillPlaceholders(std::string_view format,
                             std::initializer_list<std::string_view> arguments) {
    static constexpr std::array<std::string_view, 8> kPlaceholders{"%llu", "%lld", "%lu", "%ld",
                                                                   "%@",   "%s",   "%d",  "%u"};
    std::vector<std::string_view> args(arguments);
    std::size_t next = 0;
    std::string out;
    for (std::size_t i = 0; i < format.size();) {
        auto rest = format.substr(i);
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
