#include "Branwick/SQLiteDatabase.h"
#include "Branwick/Statement.h"

#include <gtest/gtest.h>

using namespace Branwick;

TEST(SQLiteDatabase, Opens)
{
    auto db = SQLiteDatabase::open(QStringLiteral(":memory:"));
    EXPECT_TRUE(db->isOpen());
}
