#pragma once

// The feed fixture lives with the other folders' test helpers.
#include "core-client/conversation/testing/feed_fixture.h"
