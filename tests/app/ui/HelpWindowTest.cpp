/*
 * Checks the built-in manual from three sides: the table of chapters and pages, the HTML resources
 * behind it, and the window that shows them. Two helpers walk a parsed QTextDocument block by
 * block and fragment by fragment, so links and anchors are compared as Qt read them. The window
 * tests get a fresh window each and drive it by emitting the browser's anchorClicked signal,
 * triggering its actions or changing its palette. A link catcher stands in for the desktop, so
 * followed web and mail addresses end up in a list. The last test holds the shortcuts page against
 * the application's menu table.
 */
#include "UiTestSupport.h"

#include "app/ui/AppCommands.h"
#include "app/ui/HelpContents.h"
#include "app/ui/HelpWindow.h"
#include "app/ui/MenuCommand.h"

#include "BranwickUI/AppearanceSetting.h"

#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Trovella;

namespace {

// Every link of the document shown, as written in the page.
QStringList linksOf(const QTextDocument& document)
{
    QStringList links;
    // A link whose text changes format part way is split into several fragments with the same
    // href, so an address already in the list is skipped. Order is that of first appearance.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QString href = fragment.fragment().charFormat().anchorHref();
            if (!href.isEmpty() && !links.contains(href))
                links.append(href);
        }
    }
    return links;
}

// Collects the names a "#fragment" can jump to. Duplicates stay in, since the caller only asks
// whether a name is contained.
QStringList anchorNamesOf(const QTextDocument& document)
{
    QStringList names;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            names += fragment.fragment().charFormat().anchorNames();
    }
    return names;
}

// Takes the web and mail addresses the desktop would open, through Qt's own handler registry.
class DesktopLinkCatcher : public QObject {
    Q_OBJECT
public:
    DesktopLinkCatcher()
    {
        // Qt calls the handler by its method name, which is why open() has to be a slot and the
        // class needs Q_OBJECT.
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~DesktopLinkCatcher() override
    {
        // The registry is shared by the whole process and keeps a pointer to this object, so the
        // entries must go before the object does.
        for (const QString& scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }

private:
    // Member initialisers run before the constructor body, so the list is already filled when the
    // constructor loops over it.
    const QStringList schemes { QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("mailto") };
};

// The catcher is declared before the window, so it is built first and destroyed last: the handlers
// are in place for the window's whole life.
class HelpWindowTest : public testing::Test {
protected:
    DesktopLinkCatcher desktop;
    HelpWindow window;
};

} // namespace

TEST(HelpContents, ListsSevenChaptersOfThirtyTwoPagesInTableOrder)
{
    ASSERT_EQ(HelpChapter::all().size(), 7u);
    EXPECT_EQ(HelpChapter::all()[0].title, "Getting Started");
    EXPECT_EQ(HelpChapter::all()[6].title, "Reference");
    // The counter runs on from chapter to chapter, so the chapters' pages laid end to end must
    // equal the flat page list, entry by entry.
    std::size_t count = 0;
    for (const HelpChapter& chapter : HelpChapter::all()) {
        for (const HelpPage& page : chapter.pages)
            EXPECT_EQ(page, HelpPage::all()[count++]);
    }
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(HelpPage::all().front().slug, "index");
    EXPECT_EQ(HelpPage::find("shortcuts")->title, "Keyboard Shortcuts");
    // Slugs are matched with their case, as is the ".html" ending below. A stylesheet or a page
    // missing from the table gives no slug either.
    EXPECT_FALSE(HelpPage::find("Shortcuts"));

    EXPECT_EQ(HelpPage::pageSlug(QUrl("qrc:/Help/albums.html")), QString("albums"));
    EXPECT_FALSE(HelpPage::pageSlug(QUrl("qrc:/Help/albums.HTML")));
    EXPECT_FALSE(HelpPage::pageSlug(QUrl("qrc:/Help/help-dark.css")));
    EXPECT_FALSE(HelpPage::pageSlug(QUrl("qrc:/Help/unknown.html")));
    EXPECT_FALSE(HelpPage::pageURL("unknown"));
}

TEST_F(HelpWindowTest, EveryPageLoadsAndEveryLinkResolves)
{
    ASSERT_TRUE(window.isAvailable());
    for (const HelpPage& page : HelpPage::all()) {
        const std::optional<QUrl> url = HelpPage::pageURL(page.slug);
        ASSERT_TRUE(url) << qPrintable(page.slug);
        EXPECT_EQ(*url, QUrl("qrc:/Help/" + page.slug + ".html"));
        window.load(page.slug);
        ASSERT_EQ(window.browser()->source(), *url) << qPrintable(page.slug);
        EXPECT_EQ(window.currentSlug(), page.slug);
        const QTextDocument& document = *window.browser()->document();
        EXPECT_EQ(document.metaInformation(QTextDocument::DocumentTitle), page.title) << qPrintable(page.slug);
        EXPECT_TRUE(document.toPlainText().startsWith(page.title)) << qPrintable(page.slug);

        for (const QString& href : linksOf(document)) {
            // Links are written relative to their page: "albums.html" on qrc:/Help/index.html
            // becomes qrc:/Help/albums.html, and a bare "#part" becomes the same page with that
            // fragment.
            const QUrl target = url->resolved(QUrl(href));
            if (target.scheme() == "https")
                continue; // leaves the manual for the browser
            ASSERT_EQ(target.scheme(), "qrc") << qPrintable(page.slug) << ": " << qPrintable(href);
            // QFile names a resource with a leading colon, so qrc:/Help/albums.html is looked up
            // as ":/Help/albums.html".
            EXPECT_TRUE(QFile::exists(":" + target.path())) << qPrintable(page.slug) << ": " << qPrintable(href);
            EXPECT_TRUE(HelpPage::pageSlug(target))
                << qPrintable(page.slug) << " links outside the table: " << qPrintable(href);
            if (target.hasFragment()) {
                // The target is parsed into a document of its own. Loading it in the window would
                // replace the page whose links this loop is still checking.
                QTextDocument linked;
                QFile file(":" + target.path());
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                linked.setHtml(QString::fromUtf8(file.readAll()));
                EXPECT_TRUE(anchorNamesOf(linked).contains(target.fragment()))
                    << qPrintable(page.slug) << ": " << qPrintable(href);
            }
        }
    }
}

TEST_F(HelpWindowTest, LinksBackAndForwardKeepTheSidebarOnThePageShown)
{
    EXPECT_EQ(window.windowTitle(), "Trovella Help");
    EXPECT_EQ(window.currentSlug(), QString("index"));
    EXPECT_EQ(window.selection(), QString("index"));
    EXPECT_FALSE(window.backAction()->isEnabled());
    EXPECT_FALSE(window.forwardAction()->isEnabled());

    // The spy is set up after the window has shown its index page, so it counts only the loads
    // caused from here on.
    QSignalSpy loads(window.browser(), &QTextBrowser::sourceChanged);
    Q_EMIT window.browser()->anchorClicked(QUrl("albums.html"));
    EXPECT_EQ(loads.size(), 1) << "following a link loads the page once, not again for the sidebar";
    EXPECT_EQ(window.currentSlug(), QString("albums"));
    EXPECT_EQ(window.selection(), QString("albums"));
    EXPECT_TRUE(window.backAction()->isEnabled());

    window.backAction()->trigger();
    EXPECT_EQ(loads.size(), 2);
    EXPECT_EQ(window.selection(), QString("index"));
    EXPECT_TRUE(window.forwardAction()->isEnabled());

    // Goes the other way round from a link: the sidebar's choice makes the browser load, and again
    // exactly once.
    window.select("shortcuts");
    EXPECT_EQ(loads.size(), 3);
    EXPECT_EQ(window.browser()->source(), QUrl("qrc:/Help/shortcuts.html"));
    EXPECT_FALSE(window.forwardAction()->isEnabled()) << "a new page ends the forward history";

    // A chapter heading is no page: the page stays.
    window.sidebar()->setCurrentItem(window.sidebar()->topLevelItem(1));
    EXPECT_EQ(window.currentSlug(), QString("shortcuts"));
    EXPECT_EQ(loads.size(), 3);
}

TEST_F(HelpWindowTest, AddressesOutsideTheManualOpenElsewhere)
{
    Q_EMIT window.browser()->anchorClicked(QUrl("https://example.org/guide"));
    Q_EMIT window.browser()->anchorClicked(QUrl("mailto:someone@example.org"));
    // The extra parentheses keep the commas in the braced list from splitting the macro's
    // arguments.
    EXPECT_EQ(desktop.opened, (QList<QUrl> { QUrl("https://example.org/guide"), QUrl("mailto:someone@example.org") }));
    EXPECT_EQ(window.browser()->source(), QUrl("qrc:/Help/index.html"));
    EXPECT_FALSE(window.backAction()->isEnabled());
}

TEST_F(HelpWindowTest, PagesFollowTheLightOrDarkPalette)
{
    // Returns the colour of the first link on the page shown. Without a link it returns an invalid
    // colour, which equals neither expected one.
    auto linkColour = [this] {
        const QTextDocument& document = *window.browser()->document();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
                if (fragment.fragment().charFormat().isAnchor())
                    return fragment.fragment().charFormat().foreground().color();
            }
        }
        return QColor();
    };
    window.setPalette(BranwickUI::lightPalette());
    EXPECT_FALSE(window.browser()->showsDark());
    EXPECT_EQ(linkColour(), QColor("#0a64c8"));

    // No event loop turn comes between this and the checks, so the page must be redrawn within
    // setPalette() itself.
    window.setPalette(BranwickUI::darkPalette());
    EXPECT_TRUE(window.browser()->showsDark());
    EXPECT_EQ(linkColour(), QColor("#5eaeff")) << "the page shown is redrawn at once";
    Q_EMIT window.browser()->anchorClicked(QUrl("settings.html"));
    EXPECT_EQ(linkColour(), QColor("#5eaeff")) << "and the next page is dark from the start";
    EXPECT_TRUE(window.backAction()->isEnabled()) << "the history survives the change";
}

TEST(HelpPages, TheShortcutsPageListsEveryShortcutOfTheMenuBar)
{
    QFile file(":/Help/shortcuts.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QTextDocument page;
    page.setHtml(QString::fromUtf8(file.readAll()));
    const QString text = page.toPlainText();
    int shortcuts = 0;
    for (const MenuItemInfo& info : allMenuItems()) {
        // Menu items without a shortcut have no row to look for.
        if (std::string_view(info.shortcut).empty())
            continue;
        ++shortcuts;
        // A row of the table reads as its two cells, one after the other.
        const QString row = QString::fromUtf8(info.title) + QLatin1Char('\n') + QString::fromUtf8(info.shortcut);
        EXPECT_TRUE(text.contains(row)) << info.title << " " << info.shortcut;
    }
    // Without this, an empty menu table would let the loop pass with nothing compared.
    EXPECT_GT(shortcuts, 30) << "the menu bar's table was read";
}

#include "HelpWindowTest.moc"
