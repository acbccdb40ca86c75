/*
 * Each variable's old value is recorded at its first change and written back by the destructor, so
 * an instance must outlive the code that depends on its settings.
 */
#pragma once

// Sets or clears environment variables for one test and puts the old values back afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace pelko::test_support {

class EnvironmentOverride {
  public:
    EnvironmentOverride& set(const std::string& name, const std::optional<std::string>& value) {
        // Later calls for the same name must not overwrite the saved value, or the destructor
        // would restore a test's own setting.
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            // Copied at once, since setenv may invalidate getenv's pointer; nullopt means the
            // variable was unset, which differs from empty.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        apply(name, value);
        return *this;
    }
    ~EnvironmentOverride() {
        for (const auto& [name, value] : saved_)
            apply(name, value);
    }

  private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace pelko::test_support
