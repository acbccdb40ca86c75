#include "core/base/error.h"

namespace pelko {

const char* Error::what() const noexcept {
    try {
        if (what_.empty())
            what_ = description();
        return what_.c_str();
    } catch (...) {
        return "error";
    }
}

} // namespace pelko
