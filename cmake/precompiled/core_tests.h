// The core set plus the test framework, for the core test program.
#pragma once

#include "core.h"

#include <gtest/gtest.h>
