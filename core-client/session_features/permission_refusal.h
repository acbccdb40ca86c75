#pragma once

// The refusal sentences of the permission modes live with the mode record.
#include "core-client/session_features/permission_records.h"
