#include "InfoPane.h"

#include "AnnotationsSection.h"
#include "EmptyStateView.h"
#include "InfoSection.h"
#include "ItemInfoView.h"

#include "app/session/AlbumNavigation.h"
#include "app/session/BackgroundTask.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ItemInfoRows.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ItemSelection.h"
#include "app/session/ScanReviews.h"
#include "app/session/TileInfoRows.h"

#include "Branwick/ContentType.h"
#include "app/session/SourceAccess.h"

#include <QFontMetricsF>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace Trovella {

namespace {
// Selected items summed on this thread at most.
constexpr std::size_t selectionInlineLimit = 20000;
} // namespace

InfoPane::InfoPane(QSettings* preferences, QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Everything in the pane fits its width (values wrap): nothing is ever scrolled to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(m_content);
    m_placeholder = new EmptyStateView(QStringLiteral("info.circle"), QStringLiteral("No Selection"),
        QStringLiteral("Select an item to see its information."), m_stack);
    m_itemView = new ItemInfoView(preferences, m_stack);
    m_selection = new QWidget(m_stack);
    auto* selectionLayout = new QVBoxLayout(m_selection);
    selectionLayout->setContentsMargins(12, 12, 12, 12);
    m_selectionSection = new InfoSection(m_selection);
    selectionLayout->addWidget(m_selectionSection);
    m_tiles = new QWidget(m_stack);
    auto* tilesLayout = new QVBoxLayout(m_tiles);
    tilesLayout->setContentsMargins(12, 12, 12, 12);
    m_tileSection = new InfoSection(m_tiles);
    tilesLayout->addWidget(m_tileSection);
    tilesLayout->addStretch(1);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_itemView);
    m_stack->addWidget(m_selection);
    m_stack->addWidget(m_tiles);
    m_blank = new QWidget(m_stack);
    m_stack->addWidget(m_blank);
    column->addWidget(m_stack);
    column->addStretch(1);
    setWidget(m_content);
    // A stack is as tall as its tallest page: the pages not shown must not count, or the last
    // item's details keep a scroll bar beside "No Selection".
    const auto sizeByShownPage = [this](int shown) {
        for (int page = 0; page < m_stack->count(); ++page) {
            const QSizePolicy::Policy policy = page == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            m_stack->widget(page)->setSizePolicy(policy, policy);
        }
        m_stack->updateGeometry();
    };
    connect(m_stack, &QStackedWidget::currentChanged, this, sizeByShownPage);
    sizeByShownPage(m_stack->currentIndex());
    refresh();
}

void InfoPane::setSession(CatalogueSession* session)
{
    if (session == m_session)
        return;
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    delete m_annotations;
    m_annotations = nullptr;
    m_session = session;
    if (session) {
        m_annotations = new AnnotationsSection(*session, m_content);
        // In line with the information above it.
        m_annotations->setContentsMargins(12, 0, 12, 12);
        auto* column = static_cast<QVBoxLayout*>(m_content->layout());
        column->insertWidget(1, m_annotations);
        for (auto signal : { &CatalogueSession::selectionChanged, &CatalogueSession::focusedItemIDChanged,
                 &CatalogueSession::itemsChanged, &CatalogueSession::storeChanged, &CatalogueSession::rootsChanged })
            m_connections.append(connect(session, signal, this, &InfoPane::scheduleRefresh));
        // With tiles shown, the information would be of albums and folders.
        m_connections.append(connect(
            &session->albumNavigation(), &AlbumNavigation::activeFolderIDChanged, this, &InfoPane::scheduleRefresh));
        m_connections.append(connect(
            &session->albumNavigation(), &AlbumNavigation::showsAllAlbumsChanged, this, &InfoPane::scheduleRefresh));
        m_connections.append(connect(
            &session->albumNavigation(), &AlbumNavigation::tileSelectionChanged, this, &InfoPane::scheduleRefresh));
        // A review shown over the tiles is of items.
        m_connections.append(
            connect(&session->scanReviews(), &ScanReviews::duplicateResultsChanged, this, &InfoPane::scheduleRefresh));
        m_connections.append(
            connect(&session->scanReviews(), &ScanReviews::similarResultsChanged, this, &InfoPane::scheduleRefresh));
        for (auto signal : { &CatalogueSession::albumsChanged, &CatalogueSession::foldersChanged })
            m_connections.append(connect(session, signal, this, &InfoPane::scheduleRefresh));
        // The pointer is already null when this arrives, so setSession(nullptr) would see no change.
        m_connections.append(connect(session, &QObject::destroyed, this, [this] {
            m_connections.clear();
            delete m_annotations; // it holds the session by reference
            m_annotations = nullptr;
            refresh();
        }));
    }
    refresh();
}

QString InfoPane::noteText() const
{
    return m_placeholder->title() + u'\n' + m_placeholder->description();
}

void InfoPane::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    refresh();
    // A font is loaded where it is first measured: at idle now rather than in the first step from
    // item to item, which would take a frame or more for it.
    if (!std::exchange(m_fontsLoaded, true)) {
        QTimer::singleShot(0, this, &InfoPane::loadFonts);
        // The sections a photo with a place shows (file, camera, location), one per turn.
        for (const int lines : { 9, 5, 1 })
            QTimer::singleShot(0, this, [this, lines] { m_itemView->prepareSection(lines); });
        // The first item's kind is described from the system's type database, which the first
        // look-up reads from disk (about 10 ms): read on the pool now, which later look-ups share.
        workPool().start([] { Branwick::ContentType::description(QStringLiteral("public.jpeg")); });
    }
}

void InfoPane::loadFonts()
{
    QSet<QString> loaded;
    const auto load = [&](const QFont& font) {
        if (!loaded.contains(font.key())) {
            loaded.insert(font.key());
            QFontMetricsF(font).boundingRect(QStringLiteral("Ag 09:"));
        }
    };
    for (const QWidget* widget : m_content->findChildren<QWidget*>())
        load(widget->font());
    for (const QFont& font : InfoSection::fonts(m_itemView->font()))
        load(font);
}

void InfoPane::scheduleRefresh()
{
    if (m_refreshQueued || !isVisible())
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void InfoPane::showSelectionSums(const ItemSelection& selection)
{
    if (selection.size() <= selectionInlineLimit) {
        m_selectionSection->setContent(
            { QStringLiteral("Selection"), ItemInfoRows::selectionRows(*selection.library(), selection) });
        return;
    }
    // A select-all of a large catalogue is summed on the pool, from the library as it stands; the
    // last figures stay until then.
    runDetached<std::vector<InfoRow>>(
        this,
        [selection] {
            const auto lock = selection.library()->lockForReading();
            return ItemInfoRows::selectionRows(*selection.library(), selection);
        },
        [this, refresh = m_refreshes](std::future<std::vector<InfoRow>> rows) {
            if (refresh == m_refreshes && m_state == State::selection)
                m_selectionSection->setContent({ QStringLiteral("Selection"), rows.get() });
        });
}

void InfoPane::refresh()
{
    ++m_refreshes;
    CatalogueSession* session = m_session;
    const std::size_t selected = session ? session->selection().size() : 0;
    std::optional<ItemSelection> targets;
    if (session && session->albumNavigation().showsTiles() && !session->scanReviews().reviewShown()) {
        const AlbumNavigation& navigation = session->albumNavigation();
        m_itemView->clear();
        if (std::optional<InfoRows> tiles = TileInfoRows::section(session->albumTree(), navigation.tileSelection())) {
            m_state = State::tiles;
            m_tileSection->setContent(*tiles);
            m_stack->setCurrentWidget(m_tiles);
        } else {
            // Nothing selected, or the one selected album or folder is gone: an empty pane then.
            m_state = State::empty;
            m_placeholder->setDescription(QStringLiteral("Select an album or folder to see its information."));
            m_stack->setCurrentWidget(
                navigation.tileSelection().empty() ? static_cast<QWidget*>(m_placeholder) : m_blank);
        }
    } else if (selected >= 2) {
        m_state = State::selection;
        showSelectionSums(session->selection());
        m_stack->setCurrentWidget(m_selection);
        m_itemView->clear();
        targets = session->selection();
    } else {
        const std::optional<ItemID> focused = session ? session->focusedItemID() : std::nullopt;
        const Row row = focused ? session->library().rowOf(*focused) : noRow;
        if (row == noRow) {
            m_state = State::empty;
            m_placeholder->setDescription(QStringLiteral("Select an item to see its information."));
            m_stack->setCurrentWidget(m_placeholder);
            m_itemView->clear();
        } else {
            m_state = State::item;
            const MediaItem item = session->library().item(row);
            const auto [access, roots] = session->sourceAccess().rootAccessSnapshot();
            m_itemView->setItem(item, SourceAccess::resolveItemURL(item, access, roots), session->store());
            m_stack->setCurrentWidget(m_itemView);
            targets = ItemSelection(session->sharedLibrary(), ItemIDSet { *focused });
        }
    }
    if (m_annotations) {
        m_annotations->setVisible(targets && !targets->empty());
        m_annotations->setTargets(targets ? std::move(*targets) : ItemSelection());
    }
}

} // namespace Trovella
