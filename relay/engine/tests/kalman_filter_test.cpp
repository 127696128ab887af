#include "relay/engine/kalman_filter.h"

#include <gtest/gtest.h>

TEST(Kalman, Placeholder) {}
