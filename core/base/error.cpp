#include "core/base/error.h"

namespace pelko {

const char* Error::what() const noexcept {
    try {
        if (what_.empty())
            what_ = description();
        return what_.c_str();
    } catch (...) {
        // what() is noexcept: a description that cannot be made reads as a plain word.
        return "error";
    }
}

} // namespace pelko
