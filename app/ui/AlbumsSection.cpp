/*
 * Builds the pane from a header that lasts as long as the widget and a body that rebuild() deletes
 * and makes again. The header's button and a click on the header both write the shared preference
 * and leave the pane alone; the preference's changed signal then calls back, and rebuild() runs if
 * the stored state differs from m_shownCollapsed. While the body is gone its member pointers are
 * null, so refreshLibraryRow() and the lock handler test them first. Navigation and item changes
 * lead to refreshLibraryRow(), which updates the highlight and the count in place.
 */
#include "AlbumsSection.h"

#include "AlbumsOutlineView.h"
#include "SidebarPreferences.h"
#include "SymbolIcons.h"

#include "app/session/AlbumCommands.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/CatalogueSession.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace Trovella {

namespace {

// The Library row's and the outline's distance from the sidebar's edges.
constexpr int albumsRowInset = 8;

// The size is scaled in points: a 10-point label font becomes 8.5. The upper-casing is done on the
// text itself, so callers pass the ordinary spelling.
QLabel* captionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text.toUpper(), parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The header and the stretch must be in the layout before rebuild() runs, because it inserts the
// body between them by index.
AlbumsSection::AlbumsSection(CatalogueSession& session, QSettings* settings, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("albumsSection"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("albumsHeader"));
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(12, 8, 12, 8);
    headerRow->addWidget(captionLabel(QStringLiteral("Albums and Folders"), m_header));
    headerRow->addStretch(1);
    m_collapse = new QToolButton(m_header);
    m_collapse->setObjectName(QStringLiteral("collapseAlbums"));
    m_collapse->setAutoRaise(true);
    m_collapse->setIcon(symbolIcon(QStringLiteral("rectangle.bottomthird.inset.filled")));
    m_collapse->setCheckable(true);
    // Connected to clicked, which setChecked() does not emit: rebuild() can set the check mark
    // without flipping the preference back.
    connect(m_collapse, &QToolButton::clicked, this, &AlbumsSection::toggleCollapsed);
    headerRow->addWidget(m_collapse);
    m_header->installEventFilter(this);
    m_layout->addWidget(m_header);
    // Keeps the header at the top while the pane is collapsed.
    m_layout->addStretch(0);

    // Comparing with the state last built keeps a change that leaves this pane's flag alone from
    // discarding the outline and its view state.
    connect(&SidebarPreferences::shared(), &SidebarPreferences::changed, this, [this] {
        if (isCollapsed() != m_shownCollapsed)
            rebuild();
    });
    AlbumNavigation& navigation = session.albumNavigation();
    for (auto signal : { &AlbumNavigation::activeAlbumIDChanged, &AlbumNavigation::activeFolderIDChanged,
             &AlbumNavigation::showsAllAlbumsChanged })
        connect(&navigation, signal, this, &AlbumsSection::refreshLibraryRow);
    connect(&session, &CatalogueSession::itemsChanged, this, &AlbumsSection::refreshLibraryRow);
    // The menu button is null while collapsed. A lock change that comes then is not lost, because
    // rebuild() reads the lock state when it makes the button.
    connect(&session, &CatalogueSession::isLockedChanged, this, [this] {
        if (m_add)
            m_add->setEnabled(!m_session.isLocked());
    });
    rebuild();
}

bool AlbumsSection::isCollapsed() const
{
    return SidebarPreferences::albumsPaneCollapsed(m_settings);
}

void AlbumsSection::toggleCollapsed()
{
    SidebarPreferences::shared().setAlbumsPaneCollapsed(m_settings, !isCollapsed());
}

// A click on the collapse button is accepted by the button and does not travel on to the header,
// so it toggles once. While the pane is collapsed m_library is null and matches no watched object.
bool AlbumsSection::eventFilter(QObject* watched, QEvent* event)
{
    // A click anywhere on the header toggles the pane, as the button does.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        toggleCollapsed();
        return true;
    }
    if (watched == m_library && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        m_session.albumNavigation().selectAlbum(std::nullopt);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Deleting the body also deletes its children, the Library row, the menu button and the outline,
// and takes it out of the layout. The pointers to them are cleared at once, before the early
// return, so that no slot reaches a deleted widget. On the first call the body is null, which
// delete accepts.
void AlbumsSection::rebuild()
{
    m_shownCollapsed = isCollapsed();
    m_collapse->setChecked(m_shownCollapsed);
    m_collapse->setToolTip(
        m_shownCollapsed ? QStringLiteral("Show Albums and Folders") : QStringLiteral("Hide Albums and Folders"));
    delete m_body;
    m_body = nullptr;
    m_library = nullptr;
    m_libraryIcon = m_libraryText = m_libraryCount = nullptr;
    m_add = nullptr;
    m_outline = nullptr;
    if (m_shownCollapsed)
        return;
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_library = new QWidget(m_body);
    m_library->setObjectName(QStringLiteral("libraryRow"));
    // A child widget does not fill its own background by default; without this the Window colour
    // set in refreshLibraryRow() would not show.
    m_library->setAutoFillBackground(true);
    m_library->installEventFilter(this);
    auto* libraryRow = new QHBoxLayout(m_library);
    libraryRow->setContentsMargins(8, 5, 8, 5);
    libraryRow->setSpacing(6);
    m_libraryIcon = new QLabel(m_library);
    m_libraryIcon->setPixmap(symbolIcon(QStringLiteral("photo.on.rectangle.angled")).pixmap(16, 16));
    m_libraryText = new QLabel(QStringLiteral("Library"), m_library);
    m_libraryCount = new QLabel(m_library);
    m_libraryCount->setFont(AlbumsOutlineView::countFont(m_libraryCount->font()));
    libraryRow->addWidget(m_libraryIcon);
    libraryRow->addWidget(m_libraryText);
    libraryRow->addStretch(1);
    libraryRow->addWidget(m_libraryCount);
    auto* libraryMargin = new QHBoxLayout;
    libraryMargin->setContentsMargins(albumsRowInset, 8, albumsRowInset, 0);
    libraryMargin->addWidget(m_library);
    column->addLayout(libraryMargin);

    auto* subHeader = new QHBoxLayout;
    subHeader->setContentsMargins(12, 10, 12, 8);
    subHeader->addWidget(captionLabel(QStringLiteral("Albums"), m_body));
    subHeader->addStretch(1);
    m_add = new QToolButton(m_body);
    m_add->setObjectName(QStringLiteral("addAlbumMenu"));
    m_add->setAutoRaise(true);
    m_add->setIcon(symbolIcon(QStringLiteral("ellipsis.circle")));
    m_add->setToolTip(QStringLiteral("New Album, Folder or Smart Album"));
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // The button does not take ownership of a menu given to setMenu(); having it as parent makes
    // the menu go when rebuild() deletes the body.
    auto* menu = new QMenu(m_add);
    AlbumCommands& commands = m_session.albumCommands();
    connect(menu->addAction(QStringLiteral("New Album\u2026")), &QAction::triggered, this,
        [&commands] { commands.newAlbum(); });
    connect(menu->addAction(QStringLiteral("New Folder\u2026")), &QAction::triggered, this,
        [&commands] { commands.newFolder(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("New Smart Album\u2026")), &QAction::triggered, this,
        [&commands] { commands.newSmartAlbum(); });
    m_add->setMenu(menu);
    m_add->setEnabled(!m_session.isLocked());
    subHeader->addWidget(m_add);
    column->addLayout(subHeader);

    m_outline = new AlbumsOutlineView(m_session, m_body);
    // Inset as the Library row is, so that rows, highlights and counts line up with it.
    auto* outlineMargin = new QHBoxLayout;
    outlineMargin->setContentsMargins(albumsRowInset, 0, albumsRowInset, 0);
    outlineMargin->addWidget(m_outline);
    column->addLayout(outlineMargin, 1);
    // Index 0 is the header and the stretch moves to 2. With a factor of 1 against the stretch's
    // 0, the body gets the spare height.
    m_layout->insertWidget(1, m_body, 1);
    refreshLibraryRow();
}

// Also called from rebuild(), as the new labels start without a count or colours.
void AlbumsSection::refreshLibraryRow()
{
    if (!m_library)
        return;
    const bool selected = m_session.albumNavigation().showsLibrary();
    QPalette palette = m_library->palette();
    // The Active group's highlight is set for all colour groups, so the row keeps the same colour
    // when the window loses focus.
    palette.setColor(
        QPalette::Window, selected ? palette.color(QPalette::Active, QPalette::Highlight) : Qt::transparent);
    m_library->setPalette(palette);
    const QPalette::ColorRole text = selected ? QPalette::HighlightedText : QPalette::WindowText;
    m_libraryText->setForegroundRole(text);
    m_libraryCount->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::PlaceholderText);
    m_libraryCount->setText(QString::number(qlonglong(m_session.itemCount())));
    m_library->setProperty("selected", selected);
}

} // namespace Trovella
