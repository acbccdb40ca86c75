#pragma once

// The voice records' name for an exact JSON value without a fixed schema.

#include "core/json/json_exact_value.h"

namespace pelko {

using CoreVoiceJSON = json::ExactValue;

} // namespace pelko
