#include "UiTestSupport.h"

#include "app/session/CatalogueSession.h"
#include "app/ui/CatalogueWindow.h"

#include <QApplication>
#include <QSignalSpy>

using namespace Trovella;
using namespace UiTest;

namespace {

QList<CatalogueWindow*> catalogueWindows()
{
    QList<CatalogueWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<CatalogueWindow*>(widget); window && window->isVisible())
            windows.append(window);
    }
    return windows;
}

QStringList shownCatalogues()
{
    QStringList paths;
    for (CatalogueWindow* window : catalogueWindows()) {
        if (window->session().catalogueURL())
            paths.append(*window->session().catalogueURL());
    }
    paths.sort();
    return paths;
}

class OpenRequestTest : public DelegateTest {
protected:
    bool openingsDone()
    {
        if (!delegate->pendingOpenURLs().isEmpty() || !CatalogueSession::pendingOpenPaths().isEmpty())
            return false;
        for (CatalogueWindow* window : catalogueWindows()) {
            if (window->session().isOpening())
                return false;
        }
        return true;
    }
};

TEST_F(OpenRequestTest, OpensEachCatalogueOnceInAWindowOfItsOwn)
{
    const QString first = makeCatalogue(QStringLiteral("Family.trovella"));
    const QString second = makeCatalogue(QStringLiteral("Trips.TROVELLA"));
    QSignalSpy announced(delegate.get(), &AppDelegate::trovellaOpenRequest);

    // The trailing "/" a shell adds to folders does not hide the extension; other files are dropped;
    // a repeat in the same batch is queued once.
    delegate->openPaths({ first + QStringLiteral("/"), folder.file(QStringLiteral("notes.txt")), second, first });
    EXPECT_EQ(delegate->pendingOpenURLs(), (QStringList { first, second }));
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced[0][0].toString(), first);

    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues().size() == 2; }));
    EXPECT_EQ(catalogueWindows().size(), 2);
    EXPECT_EQ(shownCatalogues(), (QStringList { first, second }));

    // Already shown: brought forward, nothing queued, no new window.
    delegate->openPaths({ second });
    EXPECT_TRUE(delegate->pendingOpenURLs().isEmpty());
    EXPECT_EQ(announced.size(), 1);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(catalogueWindows().size(), 2);
}

TEST_F(OpenRequestTest, AnEmptyFrontWindowTakesTheRequestAndABusyOneOpensANewWindow)
{
    const QString first = makeCatalogue(QStringLiteral("First.trovella"));
    const QString second = makeCatalogue(QStringLiteral("Second.trovella"));
    CatalogueWindow* idle = delegate->performNewCatalogue();

    delegate->openPaths({ first });
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && idle->session().catalogueURL(); }));
    EXPECT_EQ(*idle->session().catalogueURL(), first);
    EXPECT_EQ(catalogueWindows().size(), 1);

    // The front window now shows a catalogue, so the next request gets a window of its own.
    delegate->openPaths({ second });
    ASSERT_TRUE(waitUntil([&] { return openingsDone() && shownCatalogues().size() == 2; }));
    EXPECT_EQ(catalogueWindows().size(), 2);
    EXPECT_EQ(*idle->session().catalogueURL(), first);
}

TEST(AppDelegatePaths, ArgumentsBecomeAbsolutePathsAndOptionsAreLeftOut)
{
    EXPECT_EQ(AppDelegate::pathsFromArguments(
                  { QStringLiteral("A.trovella/"), QStringLiteral("--verbose"), QStringLiteral("/data/B.trovella"),
                      QStringLiteral("file:///data/C%20D.trovella"), QStringLiteral("https://example.com/E.trovella"),
                      QString() },
                  QStringLiteral("/home/me")),
        (QStringList { QStringLiteral("/home/me/A.trovella"), QStringLiteral("/data/B.trovella"),
            QStringLiteral("/data/C D.trovella") }));
}

} // namespace
