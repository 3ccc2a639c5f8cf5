// The keys the window names are the keys it answers to, written as this platform writes them:
// every text a user can read in a catalogue window (menus, tooltips, status tips) and in the help
// pages is walked, with no macOS key symbol left and every shortcut in a tooltip the same as its
// command's.

#include "WindowDriver.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/MediaViewer.h"
#include "app/ui/AppCommands.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/MenuCommand.h"
#include "app/ui/WindowToolbar.h"

#include "BranwickUI/ZoomSliderView.h"

#include <QDirIterator>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

using namespace Trovella;
using C = MenuCommand;

namespace {

const QRegularExpression macKeySymbols(QStringLiteral("[\u2318\u2325\u21E7\u2303]"));
const QRegularExpression parenthesised(QStringLiteral("\\(([^()]*)\\)"));

// "Ctrl+Alt" names modifiers to hold, not a shortcut.
bool isModifierOnly(Qt::Key key)
{
    return key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift
        || key == Qt::Key_Meta;
}

// Opens every submenu once, so that the menus that fill themselves as they open are read too.
void collectMenu(QMenu* menu, const QString& path, std::vector<std::pair<QString, QString>>& texts, int depth = 0)
{
    if (depth > 6)
        return;
    Q_EMIT menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QString where = path + QLatin1Char('/') + action->text();
        texts.emplace_back(where + QStringLiteral(" (text)"), action->text());
        texts.emplace_back(where + QStringLiteral(" (tip)"), action->toolTip());
        texts.emplace_back(where + QStringLiteral(" (status)"), action->statusTip());
        if (QMenu* sub = action->menu())
            collectMenu(sub, where, texts, depth + 1);
    }
}

// One window over the fixture folder, added through Add Media; each test starts in the grid.
class KeyNamesTest : public WindowTest::FixtureFolderSuite {
protected:
    void SetUp() override
    {
        driver().press(Qt::Key_2, Qt::ControlModifier);
        ASSERT_EQ(driver().session().browser().viewMode(), Branwick::ViewMode::thumbnails);
    }

    // A click on the first photo and View ▸ as Media's key.
    static void openAPhotoInTheMediaView()
    {
        WindowTest::WindowDriver& w = driver();
        const CatalogueSession& session = w.session();
        const auto& rows = session.displayList().rows();
        std::size_t photo = 0;
        while (photo < rows.size() && session.library().item(rows[photo]).kind != Branwick::MediaKind::image)
            ++photo;
        ASSERT_LT(photo, rows.size());
        ASSERT_TRUE(w.clickCell(photo));
        w.press(Qt::Key_3, Qt::ControlModifier);
        ASSERT_EQ(session.browser().viewMode(), Branwick::ViewMode::media);
        ASSERT_TRUE(w.waitFor([&] { return w.session().viewer().activeZoomController() != nullptr; }));
    }

    // The shortcut of every menu item, as the platform writes it.
    static std::set<QString> menuShortcuts()
    {
        CatalogueWindow* window = &driver().window();
        std::set<QString> shortcuts;
        for (const MenuItemInfo& info : allMenuItems()) {
            if (QAction* action = window->commands()->action(info.command); action && !action->shortcut().isEmpty())
                shortcuts.insert(action->shortcut().toString(QKeySequence::NativeText));
        }
        return shortcuts;
    }

    // Every text the window shows as it stands: its menus, its actions' and widgets' tips.
    static std::vector<std::pair<QString, QString>> texts()
    {
        CatalogueWindow* window = &driver().window();
        std::vector<std::pair<QString, QString>> all;
        for (QAction* top : window->menuBar()->actions())
            collectMenu(top->menu(), top->text(), all);
        for (QAction* action : window->findChildren<QAction*>()) {
            const QString where = QStringLiteral("action ") + action->objectName() + QLatin1Char(' ') + action->text();
            all.emplace_back(where + QStringLiteral(" (tip)"), action->toolTip());
            all.emplace_back(where + QStringLiteral(" (status)"), action->statusTip());
        }
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            const QString where = QStringLiteral("widget ") + widget->metaObject()->className() + QLatin1Char(' ')
                + widget->objectName();
            all.emplace_back(where + QStringLiteral(" (tip)"), widget->toolTip());
            all.emplace_back(where + QStringLiteral(" (status)"), widget->statusTip());
            all.emplace_back(where + QStringLiteral(" (what's this)"), widget->whatsThis());
        }
        return all;
    }

    // Every "(…)" of the texts that reads as a key combination with a modifier is the shortcut
    // of a menu item: a tip can name no key the window does not answer to.
    static void expectPlatformKeyNames()
    {
        const std::set<QString> shortcuts = menuShortcuts();
        for (const auto& [where, text] : texts()) {
            if (text.isEmpty())
                continue;
            EXPECT_FALSE(text.contains(macKeySymbols)) << where.toStdString() << ": " << text.toStdString();
            for (const QRegularExpressionMatch& match : parenthesised.globalMatch(text)) {
                const QString inside = match.captured(1);
                const QKeySequence keys = QKeySequence::fromString(inside, QKeySequence::NativeText);
                if (keys.count() != 1 || keys[0].keyboardModifiers() == Qt::NoModifier || isModifierOnly(keys[0].key()))
                    continue;
                EXPECT_TRUE(shortcuts.count(inside))
                    << where.toStdString() << " names " << inside.toStdString() << ", which no menu item has";
            }
        }
    }

    // The toolbar item's tip names its command's shortcut, as the menu item has it.
    static void expectTipNames(const QString& tip, MenuCommand command)
    {
        QAction* item = driver().window().commands()->action(command);
        ASSERT_TRUE(item);
        ASSERT_FALSE(item->shortcut().isEmpty()) << menuItemInfo(command).title;
        const QString named = QStringLiteral("(") + item->shortcut().toString(QKeySequence::NativeText) + u')';
        EXPECT_TRUE(tip.contains(named)) << tip.toStdString() << " lacks " << named.toStdString();
    }
};

} // namespace

TEST_F(KeyNamesTest, ToolbarTipsNameTheShortcutsOfTheirMenuItems)
{
    CatalogueWindow* window = &driver().window();
    WindowToolbar* toolbar = window->toolbar();
    expectTipNames(toolbar->action(QStringLiteral("slideshow"))->toolTip(), C::startSlideshow);
    expectTipNames(toolbar->action(QStringLiteral("advancedSearch"))->toolTip(), C::advancedSearch);
    expectTipNames(toolbar->action(QStringLiteral("rotate"))->toolTip(), C::rotateCounterclockwise);
    QTest::keyPress(window, Qt::Key_Alt);
    expectTipNames(toolbar->action(QStringLiteral("rotate"))->toolTip(), C::rotateClockwise);
    QTest::keyRelease(window, Qt::Key_Alt);
    expectTipNames(toolbar->action(QStringLiteral("rotate"))->toolTip(), C::rotateCounterclockwise);

    openAPhotoInTheMediaView();
    expectTipNames(toolbar->action(QStringLiteral("magnifier"))->toolTip(), C::toggleMagnifier);
    auto* zoom = toolbar->findChild<BranwickUI::ZoomSliderView*>();
    ASSERT_TRUE(zoom);
    expectTipNames(zoom->zoomInButton()->toolTip(), C::zoomIn);
    expectTipNames(zoom->zoomOutButton()->toolTip(), C::zoomOut);
}

TEST_F(KeyNamesTest, EveryTextOfTheWindowNamesKeysAsThePlatformDoes)
{
    CatalogueWindow* window = &driver().window();
    expectPlatformKeyNames();
    // The media view adds the zoom and magnifier items, Alt flips the rotate item.
    openAPhotoInTheMediaView();
    expectPlatformKeyNames();
    QTest::keyPress(window, Qt::Key_Alt);
    expectPlatformKeyNames();
    QTest::keyRelease(window, Qt::Key_Alt);
}

TEST(HelpPagesKeys, NameTheKeysTheMenusUse)
{
    std::set<QString> known;
    for (const MenuItemInfo& info : allMenuItems()) {
        if (const QKeySequence keys = shortcut(info.command); !keys.isEmpty())
            known.insert(keys.toString(QKeySequence::NativeText));
    }
    // The help window's own history keys, and the one the shortcuts page names as kept by desktops.
    known.insert(QKeySequence(QKeySequence::Back).toString(QKeySequence::NativeText));
    known.insert(QKeySequence(QKeySequence::Forward).toString(QKeySequence::NativeText));
    known.insert(QStringLiteral("Ctrl+Alt+L"));
    const QRegularExpression keySpan(QStringLiteral("<span class=\"key\">([^<]*)</span>"));
    int pages = 0;
    for (QDirIterator it(QStringLiteral(":/Help"), { QStringLiteral("*.html") }); it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        ++pages;
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_FALSE(html.contains(macKeySymbols)) << file.fileName().toStdString();
        for (const QRegularExpressionMatch& match : keySpan.globalMatch(html)) {
            const QString inside = match.captured(1);
            const QKeySequence keys = QKeySequence::fromString(inside, QKeySequence::NativeText);
            if (keys.count() != 1 || keys[0].keyboardModifiers() == Qt::NoModifier || isModifierOnly(keys[0].key()))
                continue;
            EXPECT_TRUE(known.count(inside)) << file.fileName().toStdString() << " names " << inside.toStdString();
        }
    }
    EXPECT_GT(pages, 10) << "the help pages were read";
}
