// The widgets set plus the test framework and Qt Test, for the window's test program.
#pragma once

#include "widgets.h"

#include <QTest>
#include <gtest/gtest.h>
