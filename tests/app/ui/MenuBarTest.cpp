// The menu commands' own object apart from a window (the menu bar of the running window is tested
// in MenuBarWindowTest.cpp): an item that outlives its session, and a command's failure message.

#include "UiTestSupport.h"

#include "app/session/ErrorDescription.h"
#include "app/ui/AppCommands.h"

#include <QFile>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Trovella;
using C = MenuCommand;

namespace {

using MenuBarTest = UiTest::DelegateTest;

} // namespace

TEST_F(MenuBarTest, AnItemChosenAfterItsSessionWentAwayDoesNothing)
{
    QMainWindow host;
    auto session = std::make_unique<CatalogueSession>(delegate->services());
    AppCommands menus(&host, session.get(), *delegate);
    QAction* find = menus.action(C::find);
    ASSERT_TRUE(find->isEnabled());
    session.reset();
    find->trigger(); // the shortcut's last chance, before anything read the session again
    EXPECT_FALSE(find->isEnabled());
    EXPECT_TRUE(menus.action(C::newCatalogue)->isEnabled());
}

// --- A command that fails on its own ---

namespace {
QStringList menuFailureLogLines;
QtMessageHandler menuFailurePreviousHandler = nullptr;

void keepMenuFailureLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    menuFailureLogLines << message;
    if (menuFailurePreviousHandler)
        menuFailurePreviousHandler(type, context, message);
}
} // namespace

TEST_F(MenuBarTest, ACommandsOwnFailureSaysWhatHappenedAndLogsTheTechnicalText)
{
    // A catalogue file that is not a database, as a disk error or another program leaves one.
    const QString package = folder.makeFolder(QStringLiteral("Damaged.trovella"));
    QFile file(package + QStringLiteral("/catalog.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x'));
    file.close();
    std::exception_ptr failure;
    try {
        CatalogueStore::open(file.fileName());
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure);

    menuFailureLogLines.clear();
    menuFailurePreviousHandler = qInstallMessageHandler(keepMenuFailureLines);
    const QString message = commandFailureMessage(C::openCatalogue, failure);
    qInstallMessageHandler(menuFailurePreviousHandler);

    EXPECT_EQ(message, QStringLiteral("Open Catalogue failed: the catalogue is damaged and can't be read"));
    const QString technical = describeError(failure);
    ASSERT_TRUE(technical.contains(QStringLiteral("SQLite error"))) << technical.toStdString();
    EXPECT_TRUE(std::any_of(menuFailureLogLines.begin(), menuFailureLogLines.end(), [&](const QString& line) {
        return line.contains(technical) && line.contains(QStringLiteral("Open Catalogue"));
    })) << menuFailureLogLines.join(u'\n').toStdString();
}
