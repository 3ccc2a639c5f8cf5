/*
 * Shows the manual in a text browser and keeps the sidebar, the Back and Forward actions and the
 * current slug in step with it. A link, a history step or a sidebar choice changes the browser's
 * source; its sourceChanged signal reaches pageFinished(), which stores the slug and announces it,
 * and the sidebar then follows. The sidebar in turn loads the page of a newly chosen row. Both
 * directions compare slugs before acting, which keeps them from setting each other off without
 * end.
 */
#include "HelpWindow.h"

#include "HelpContents.h"

#include <QAction>
#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace Trovella {

namespace {

// Set on page rows only. A chapter heading gives an empty string for it, which is how headings are
// told from pages.
constexpr int slugRole = Qt::UserRole;

// Gives an empty sheet when the resource cannot be opened, so pages then show in the browser's
// default look.
QString manualStyleSheet(bool dark)
{
    QFile file(dark ? QStringLiteral(":/Help/help-dark.css") : QStringLiteral(":/Help/help-light.css"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// --- HelpBrowser ---

HelpBrowser::HelpBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    // With this off, the browser reports a clicked link through anchorClicked instead of opening
    // it, which lets HelpWindow::followLink() decide where it goes.
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    // Lightness runs from 0 to 255, so a base colour in the lower half counts as dark.
    // applyAppearance() must use the same test, or it would miss a switch or see one that did not
    // happen.
    m_dark = palette().color(QPalette::Base).lightness() < 128;
    document()->setDefaultStyleSheet(manualStyleSheet(m_dark));
    document()->setDocumentMargin(24);
}

void HelpBrowser::changeEvent(QEvent* event)
{
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyAppearance();
}

void HelpBrowser::applyAppearance()
{
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    // Palette events also come for changes that stay light or stay dark; those need no new sheet
    // and no reload.
    if (dark == m_dark)
        return;
    m_dark = dark;
    document()->setDefaultStyleSheet(manualStyleSheet(dark));
    // The style sheet applies as a page is read, so the page is read again (its place in the
    // history stays).
    if (!source().isEmpty()) {
        // Reading the page again can lose the reader's place, so the scroll position is carried
        // across the reload.
        const int position = verticalScrollBar()->value();
        reload();
        verticalScrollBar()->setValue(position);
    }
}

// --- HelpWindow ---

HelpWindow::HelpWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("help"));
    setWindowTitle(tr("Trovella Help"));
    setMinimumSize(760, 480);

    m_sidebar = new QTreeWidget(this);
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setItemsExpandable(false);
    m_sidebar->setMinimumWidth(200);
    m_sidebar->setMaximumWidth(320);
    for (const HelpChapter& chapter : HelpChapter::all()) {
        auto* heading = new QTreeWidgetItem(m_sidebar, { chapter.title });
        // Headings can't be selected. They keep the enabled flag so that they are not drawn greyed
        // out.
        heading->setFlags(Qt::ItemIsEnabled);
        QFont bold = heading->font(0);
        bold.setBold(true);
        heading->setFont(0, bold);
        for (const HelpPage& page : chapter.pages) {
            auto* row = new QTreeWidgetItem(heading, { page.title });
            row->setData(0, slugRole, page.slug);
        }
    }
    // The chapters are opened here once, after the rows exist; as items are not expandable by the
    // user, they stay open.
    m_sidebar->expandAll();

    m_browser = new HelpBrowser(this);
    // The stack's second page, a notice shown in place of the browser when the manual isn't there.
    auto* missing = new QWidget(this);
    auto* missingLayout = new QVBoxLayout(missing);
    missingLayout->addStretch(1);
    auto* icon = new QLabel(missing);
    icon->setPixmap(
        QIcon::fromTheme(QStringLiteral("help-contents"), style()->standardIcon(QStyle::SP_DialogHelpButton))
            .pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    missingLayout->addWidget(icon);
    auto* title = new QLabel(tr("The manual is missing from this copy of Trovella"), missing);
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    title->setFont(large);
    title->setAlignment(Qt::AlignCenter);
    missingLayout->addWidget(title);
    auto* description = new QLabel(
        tr("The help pages were not bundled with the app. Reinstalling Trovella brings them back."), missing);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    missingLayout->addWidget(description);
    missingLayout->addStretch(1);

    m_detail = new QStackedWidget(this);
    m_detail->addWidget(m_browser);
    m_detail->addWidget(missing);
    // The index page stands for the whole manual: it is looked up once, and the choice between
    // browser and notice is not made again later.
    m_available = HelpPage::pageURL(QStringLiteral("index")).has_value();
    m_detail->setCurrentWidget(m_available ? static_cast<QWidget*>(m_browser) : missing);

    auto* split = new QSplitter(this);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    // The page starts with 1040 - 240 = 800, and the stretch factor gives it the extra width when
    // the window grows.
    split->setSizes({ 240, defaultWidth - 240 });
    split->setChildrenCollapsible(false);
    setCentralWidget(split);

    auto* toolbar = addToolBar(tr("Navigation"));
    toolbar->setMovable(false);
    m_back = toolbar->addAction(
        QIcon::fromTheme(QStringLiteral("go-previous"), style()->standardIcon(QStyle::SP_ArrowBack)), tr("Back"));
    m_back->setToolTip(tr("Back"));
    m_back->setShortcut(QKeySequence::Back);
    m_forward = toolbar->addAction(
        QIcon::fromTheme(QStringLiteral("go-next"), style()->standardIcon(QStyle::SP_ArrowForward)), tr("Forward"));
    m_forward->setToolTip(tr("Forward"));
    m_forward->setShortcut(QKeySequence::Forward);
    // The history starts empty; from here on the browser's availability signals switch both
    // actions.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    connect(m_back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    // The history changes after the page has loaded, so its own signals tell.
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QAction::setEnabled);

    connect(m_browser, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    connect(m_browser, &QTextBrowser::sourceChanged, this, &HelpWindow::pageFinished);
    connect(m_sidebar, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // A change to no selection, or to a chapter heading, leaves the page as it is.
        const QString slug = item ? item->data(0, slugRole).toString() : QString();
        // When select() moved the row to follow the browser, the slug already equals the current
        // one and nothing is loaded again. Before the first page m_currentSlug is empty and
        // differs from any slug.
        if (!slug.isEmpty() && slug != m_currentSlug)
            load(slug);
    });
    // Keeps the sidebar on the page shown, whether a link, Back or Forward brought it.
    connect(this, &HelpWindow::currentSlugChanged, this, [this] {
        // When the reader picked the row, the selection already matches and is left alone.
        if (m_currentSlug && m_currentSlug != selection())
            select(*m_currentSlug);
    });

    resize(defaultWidth, defaultHeight);
    // Centred once, and never larger than the screen leaves room for: a window placed where the
    // desktop likes would hang below a small screen's edge.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // With 1024 by 728 available, the window becomes 984 by 668 instead of 1040 by 740. The
        // minimum size still holds on smaller screens.
        resize(std::min(width(), room.width() - 40), std::min(height(), room.height() - 60));
        QRect centred(QPoint(), size());
        centred.moveCenter(room.center());
        move(centred.topLeft());
    }
    // Comes after the connections above, because the first current slug is set through them. If
    // the index page is missing, load() does nothing and currentSlug() stays empty.
    select(QStringLiteral("index"));
    load(QStringLiteral("index"));
}

HelpWindow::~HelpWindow() = default;

// Does not set the current slug itself; that follows from the browser's sourceChanged signal.
void HelpWindow::load(const QString& slug)
{
    if (const std::optional<QUrl> url = HelpPage::pageURL(slug))
        m_browser->setSource(*url);
}

std::optional<QString> HelpWindow::selection() const
{
    const QTreeWidgetItem* item = m_sidebar->currentItem();
    const QString slug = item ? item->data(0, slugRole).toString() : QString();
    return slug.isEmpty() ? std::nullopt : std::optional<QString>(slug);
}

// Searches the two levels of the tree, chapters and their pages. An unknown slug leaves the
// selection as it was. A change of row fires currentItemChanged, which loads the page unless it is
// the current one.
void HelpWindow::select(const QString& slug)
{
    for (int chapter = 0; chapter < m_sidebar->topLevelItemCount(); ++chapter) {
        QTreeWidgetItem* heading = m_sidebar->topLevelItem(chapter);
        for (int row = 0; row < heading->childCount(); ++row) {
            if (heading->child(row)->data(0, slugRole).toString() == slug) {
                m_sidebar->setCurrentItem(heading->child(row));
                return;
            }
        }
    }
}

void HelpWindow::followLink(const QUrl& link)
{
    // Links in the pages may be relative: "search.html" on "qrc:/Help/index.html" becomes
    // "qrc:/Help/search.html". Resolving comes first, since a relative link has no scheme to test.
    const QUrl target = m_browser->source().resolved(link);
    // Pages and files of the manual open here; every other address leaves the window.
    if (target.scheme() == QLatin1String("qrc") || target.isLocalFile())
        m_browser->setSource(target);
    else
        QDesktopServices::openUrl(target);
}

void HelpWindow::pageFinished(const QUrl& url)
{
    const std::optional<QString> slug = HelpPage::pageSlug(url);
    // A jump to an anchor of the same page gives the same slug, so no signal goes out. The slug is
    // stored before the signal because the listeners read it.
    if (slug && slug != m_currentSlug) {
        m_currentSlug = slug;
        Q_EMIT currentSlugChanged();
    }
}

} // namespace Trovella
