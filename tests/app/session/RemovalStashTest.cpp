#include "QStringPrinting.h"
#include "TemporaryFolder.h"

#include "app/session/RemovalStash.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace Trovella;

namespace {

// An undo entry may hold its stash until the process ends: the stash's file goes at exit all the
// same, instead of staying in the temporary folder after every run.
TEST(RemovalStashFile, AStashStillHeldAtExitLeavesNoFileBehind)
{
    TemporaryFolder folder;
    const QString temporary = folder.makeFolder(QStringLiteral("tmp"));
    EXPECT_EXIT(
        {
            setenv("TMPDIR", QFile::encodeName(temporary).constData(), 1);
            // Reachable from a static, as an entry of a window's undo history is, and never let go of.
            static auto* const held = new std::shared_ptr<RemovalStash>(RemovalStash::create());
            if (!*held || !QFile::exists((*held)->path()) || !(*held)->path().startsWith(temporary))
                std::_Exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {});
}

} // namespace
