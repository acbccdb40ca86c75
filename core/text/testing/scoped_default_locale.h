#pragma once

// The process's default locale, the one dates are written in when no locale is named, set to
// another for one scope and put back after it.
//
//   pelko::test_support::ScopedDefaultLocale german("de_DE");

#include <unicode/locid.h>

namespace pelko::test_support {

class ScopedDefaultLocale {
  public:
    explicit ScopedDefaultLocale(const char* name) : before_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~ScopedDefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(before_, status);
    }
    ScopedDefaultLocale(const ScopedDefaultLocale&) = delete;
    ScopedDefaultLocale& operator=(const ScopedDefaultLocale&) = delete;

  private:
    icu::Locale before_;
};

} // namespace pelko::test_support
