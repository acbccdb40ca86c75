#pragma once

// The storage engine's error lives in core-storage/errors, which links no async runtime, so that
// stores outside the database (the share inbox) report it too.

#include "core-storage/errors/core_database_error.h"
