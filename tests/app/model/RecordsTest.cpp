#include "app/model/WatchInterval.h"

#include <gtest/gtest.h>

using namespace Trovella;

TEST(WatchInterval, Placeholder)
{
    EXPECT_EQ(watchIntervalFromSeconds(180), WatchInterval::everyMinute);
}
