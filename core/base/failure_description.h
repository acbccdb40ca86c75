#pragma once

// The text a person reads for a caught failure: an area error's description, another
// exception's what(), or a fixed sentence for anything else. Controllers keep it as their error.
//
//   catch (...) { state.error = pelko::describeFailure(std::current_exception()); }

#include <exception>
#include <string>

namespace pelko {

std::string describeFailure(const std::exception_ptr& failure);

} // namespace pelko
