/*
 * Explains why no items are in view and offers buttons that lead out of that state. stateOf picks
 * one reason from the active album and the display list's restrictions, and refresh turns it into
 * a symbol, a title, a description and one or two buttons. Signals of the session and its display
 * list call refresh, which does nothing while the view is hidden; showEvent makes up for what was
 * skipped. The buttons act on the same session, which must therefore outlive the view.
 */
#include "NoResultsView.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemHiding.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Trovella {

namespace {
Symbol symbolOf(NoResultsView::State state)
{
    switch (state) {
    case NoResultsView::State::emptyAlbum:
        return Symbol::album;
    case NoResultsView::State::everythingHidden:
    case NoResultsView::State::noHiddenItems:
        return Symbol::hidden;
    case NoResultsView::State::lastImport:
        return Symbol::lastImport;
    case NoResultsView::State::noResults:
        return Symbol::filter;
    }
    // Reached only by a value outside the enum. The switch has no default case, so a compiler can
    // warn when a new state is given no symbol.
    return Symbol::filter;
}

// Null when no album is active or its id is not in the list. The result points into the session's
// albums, so it is for use at once and not for keeping.
const Album* activeAlbum(const CatalogueSession& session)
{
    const auto id = session.activeAlbumID();
    if (!id)
        return nullptr;
    const auto& albums = session.albums();
    const auto album = std::find_if(albums.begin(), albums.end(), [&](const Album& a) { return a.id == *id; });
    return album == albums.end() ? nullptr : &*album;
}
} // namespace

NoResultsView::NoResultsView(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("noResults"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    m_symbolLabel = new QLabel(this);
    m_symbolLabel->setAlignment(Qt::AlignCenter);
    m_title = new QLabel(this);
    QFont font = m_title->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignCenter);
    m_description = new QLabel(this);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_first = new QPushButton(this);
    m_second = new QPushButton(this);
    row->addWidget(m_first);
    row->addWidget(m_second);
    row->addStretch();
    layout->addWidget(m_symbolLabel);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addLayout(row);
    layout->addStretch();

    // The braced list needs signals of one and the same type, so a signal with other parameters,
    // or of another class like the two below, is connected on its own.
    for (auto signal : { &CatalogueSession::albumsChanged, &CatalogueSession::activeAlbumIDChanged,
             &CatalogueSession::isLockedChanged, &CatalogueSession::displayItemsChanged })
        connect(&session, signal, this, &NoResultsView::refresh);
    connect(&session.displayList(), &DisplayList::scopeRestrictionsChanged, this, &NoResultsView::refresh);
    connect(&session.displayList(), &DisplayList::filtersChanged, this, &NoResultsView::refresh);
    refresh();
}

// The order of the tests decides which reason wins. An empty album comes first, even with filters
// active, because clearing them would still show nothing. The hidden and last-import reasons apply
// only without filters; otherwise the answer is noResults, whose button clears them.
NoResultsView::State NoResultsView::stateOf(const CatalogueSession& session)
{
    const DisplayList& list = session.displayList();
    if (const Album* album = activeAlbum(session); album && album->count == 0)
        return State::emptyAlbum;
    const bool filters = list.hasActiveFilters();
    // Every item of the library or the album, whatever the last-import restriction narrows it to.
    if (!list.showsHiddenOnly() && !filters) {
        const DisplayList::ScopeCounts scope = list.scopeCounts();
        // The test for items above 0 keeps an empty scope from matching as 0 hidden of 0. With 12
        // items, 12 hidden means everything is hidden; with 11 hidden another reason is sought.
        if (scope.items > 0 && scope.hidden == scope.items)
            return State::everythingHidden;
    }
    // Comes before the last-import test, so when both restrictions are on, the hidden one is named
    // and lifted first.
    if (list.showsHiddenOnly() && !filters)
        return State::noHiddenItems;
    if (list.showsLastImportOnly() && !filters)
        return State::lastImport;
    return State::noResults;
}

QString NoResultsView::title() const
{
    return m_title->text();
}

QString NoResultsView::description() const
{
    return m_description->text();
}

bool NoResultsView::showsSymbol() const
{
    return !m_symbolLabel->isHidden() && !m_symbolLabel->pixmap().isNull();
}

// In order from left to right. isHidden reads each button's own flag, so the answer does not
// depend on whether the view itself is on screen.
QList<QPushButton*> NoResultsView::buttons() const
{
    QList<QPushButton*> shown;
    for (QPushButton* button : { m_first, m_second }) {
        if (!button->isHidden())
            shown << button;
    }
    return shown;
}

void NoResultsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Changes that arrived while the view was hidden were skipped, so the texts and buttons may be
    // out of date until now.
    refresh();
}

void NoResultsView::refresh()
{
    // Hidden, it is shown again through updatePlaceholder, which refreshes it: a change to a
    // catalogue with items in view costs nothing here.
    if (isHidden())
        return;
    m_state = stateOf(m_session);
    DisplayList& list = m_session.displayList();
    const bool inAlbum = m_session.activeAlbumID().has_value();
    auto setButton = [](QPushButton* button, const QString& text, std::function<void()> action) {
        // The buttons are reused for every state. Without this, each refresh would add another
        // connection, and one click would run old and new actions together. It drops all
        // connections of the button, so other code should not attach its own to it.
        button->disconnect();
        button->setVisible(!text.isEmpty());
        button->setText(text);
        if (action)
            QObject::connect(button, &QPushButton::clicked, button, std::move(action));
    };
    // The actions run long after this call has returned. Capturing list by reference still works,
    // because it refers to the session's display list and not to a local object.
    auto showAll = [&list] { list.setShowsHiddenOnly(false); };
    // Cleared first, since states with a single button set only the first one and would otherwise
    // keep the second from the state before.
    setButton(m_second, QString(), {});
    switch (m_state) {
    case State::emptyAlbum: {
        // Needs no null check: stateOf, called just above, gives emptyAlbum only after finding
        // this album.
        const QString name = activeAlbum(m_session)->name;
        m_title->setText(tr("Empty Album"));
        if (m_session.isLocked())
            m_description->setText(
                QStringLiteral("\u201C%1\u201D is empty. Unlock the catalogue to add images.").arg(name));
        else if (list.showsHiddenOnly())
            m_description->setText(QStringLiteral("\u201C%1\u201D is empty. You're viewing hidden items only, so "
                                                  "dragged-in images won't appear until you show all items.")
                                       .arg(name));
        else
            m_description->setText(
                QStringLiteral("Drag images onto \u201C%1\u201D in the sidebar to add them.").arg(name));
        // Selecting no album leads back to the whole library.
        auto showLibrary = [this] { m_session.albumNavigation().selectAlbum(std::nullopt); };
        // When only hidden items are shown there are two ways out: lifting that restriction within
        // the album, or leaving the album.
        if (list.showsHiddenOnly()) {
            setButton(m_first, tr("Show All Items"), showAll);
            setButton(m_second, tr("Show All Images"), showLibrary);
        } else {
            setButton(m_first, tr("Show All Images"), showLibrary);
        }
        break;
    }
    case State::everythingHidden:
        m_title->setText(tr("Everything Here Is Hidden"));
        m_description->setText(
            inAlbum ? tr("Every item in this album is hidden.") : tr("Every item in this catalogue is hidden."));
        setButton(m_first, tr("Show Hidden Items"), [&list] { list.setShowsHiddenOnly(true); });
        setButton(m_second, tr("Unhide All"), [this] {
            // The arguments are gathered at the click, not at the refresh, so they reflect the
            // session at that moment.
            unhideAll({ m_session.state(), m_session, m_session.storeWrites(), m_session.displayList() });
        });
        break;
    case State::noHiddenItems:
        m_title->setText(tr("No Hidden Items"));
        m_description->setText(tr("Nothing in this catalogue is hidden."));
        setButton(m_first, tr("Show All Items"), showAll);
        break;
    case State::lastImport:
        m_title->setText(tr("No Items from the Last Import"));
        m_description->setText(inAlbum ? tr("Nothing from the last import is in this album.")
                                       : tr("Nothing from the last import is visible here."));
        setButton(m_first, tr("Show All Items"), [&list] { list.setShowsLastImportOnly(false); });
        break;
    case State::noResults:
        m_title->setText(tr("No Results"));
        m_description->setText(tr("No items match the current search or filters."));
        setButton(m_first, tr("Clear Filters"), [&list] { list.clearFilters(); });
        break;
    }
    const Symbol symbol = symbolOf(m_state);
    // The icon is drawn again only when the symbol changes. The test for a null pixmap covers the
    // first run, when m_symbol may already equal the wanted symbol although nothing has been
    // drawn.
    if (symbol != m_symbol || m_symbolLabel->pixmap().isNull()) {
        m_symbol = symbol;
        m_symbolLabel->setPixmap(symbolIcon(m_symbol, style()).pixmap(64, 64, QIcon::Disabled));
    }
}

} // namespace Trovella
