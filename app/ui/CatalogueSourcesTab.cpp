/*
 * Lists the catalogue's sources as rows of labels and buttons, and passes the button clicks on to
 * the session's commands. Change signals go through scheduleRefresh(), which gathers a burst of
 * them into one refresh(); that deletes the rows and builds them anew from sourceRowFacts(). Each
 * refresh() ends in checkFolders(), whose result comes back later and calls refresh() again only
 * if the set of missing folders changed. The tab's own state is little more than that set,
 * m_missing, and the record of the rows shown, m_rows.
 */
#include "CatalogueSourcesTab.h"

#include "EmptyStateView.h"
#include "ImportCriteriaSheet.h"
#include "SymbolIcons.h"

#include "BranwickUI/ElidedLabel.h"

#include "app/session/BackgroundTask.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/SourceAccess.h"
#include "app/session/SourceCommands.h"
#include "app/session/SourceRows.h"

#include "Branwick/MediaFormat.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

namespace Trovella {

namespace {

// "/media/photos" gives "photos". A path ending in a slash, such as "/", has an empty file name
// and is shown whole, so a row is not left nameless.
QString lastComponent(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QLabel* symbolLabel(const QString& symbol, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The label carries the symbol's name even if no icon is found for it; its fixed width then
    // still keeps the rows aligned.
    label->setObjectName(symbol);
    label->setFixedWidth(22);
    label->setAlignment(Qt::AlignCenter);
    const QIcon icon = symbolIcon(symbol);
    if (!icon.isNull())
        label->setPixmap(icon.pixmap(size, size));
    return label;
}

// Returns the label it was given, with its own type, so that a call can wrap the construction. The
// size is relative: a 10 point font becomes 9 points.
template <typename Label> Label* secondary(Label* label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

} // namespace

CatalogueSourcesTab::CatalogueSourcesTab(CatalogueSession& session, QSettings* preferences, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_preferences(preferences)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 8);
    auto* title = new QLabel(QStringLiteral("Sources"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addStretch(1);
    m_reauthorize = new QPushButton(QStringLiteral("Re-authorize Sources\u2026"), this);
    m_reauthorize->setToolTip(QStringLiteral("Some sources lost their security grant (e.g. a network share "
                                             "reconnected) \u2014 one folder pick restores access"));
    connect(m_reauthorize, &QPushButton::clicked, this, [this] { m_session.sourceAccess().reauthorizeSources(); });
    header->addWidget(m_reauthorize);
    column->addLayout(header);

    m_stack = new QStackedWidget(this);
    m_empty = new EmptyStateView(QStringLiteral("folder.badge.questionmark"), QStringLiteral("No Sources"),
        QStringLiteral("Add media by dragging folders or files onto the window."), m_stack);
    auto* scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    scroll->setWidget(m_list);
    // The order of the pages matters: refresh() fetches the list as widget(1).
    m_stack->addWidget(m_empty);
    m_stack->addWidget(scroll);
    column->addWidget(m_stack, 1);

    // The braced list takes one pointer type, so a signal added here must have the same signature
    // as the others.
    for (auto signal : { &CatalogueSession::rootsChanged, &CatalogueSession::itemsChanged,
             &CatalogueSession::isLockedChanged, &CatalogueSession::jobStateChanged })
        connect(&m_session, signal, this, &CatalogueSourcesTab::scheduleRefresh);
    connect(
        &m_session.sourceAccess(), &SourceAccess::grantLostRootIDsChanged, this, &CatalogueSourcesTab::scheduleRefresh);
    connect(
        &m_session.sourceAccess(), &SourceAccess::offlineRootIDsChanged, this, &CatalogueSourcesTab::scheduleRefresh);
    // Called directly, since scheduleRefresh() does nothing while the tab isn't visible.
    refresh();
}

bool CatalogueSourcesTab::showsEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void CatalogueSourcesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Changes signalled while the tab was hidden were dropped by scheduleRefresh(), so showing it
    // has to rebuild the rows.
    refresh();
}

// Several signals in a row, say rootsChanged and then itemsChanged, set the flag once and cost one
// rebuild. A hidden tab queues nothing and catches up in showEvent().
void CatalogueSourcesTab::scheduleRefresh()
{
    if (m_refreshQueued || !isVisible())
        return;
    m_refreshQueued = true;
    // Runs when control is back in the event loop, so the rows are not deleted inside the call
    // that emitted the signal. With this as context, the call is dropped if the tab is destroyed
    // first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change signalled during it can queue another.
        m_refreshQueued = false;
        refresh();
    });
}

void CatalogueSourcesTab::refresh()
{
    const std::set<std::int64_t>& grantLost = m_session.grantLostRootIDs();
    const std::set<std::int64_t>& offline = m_session.sourceAccess().offlineRootIDs();
    m_reauthorize->setVisible(!grantLost.empty());
    const std::vector<SourceRowFacts> facts
        = sourceRowFacts(m_session.library(), m_session.rootsByID(), m_session.looseRootIDs());

    // takeAt() hands over the layout item, and deleting that doesn't delete its widget, so both
    // are deleted. For the closing stretch widget() is null, which delete accepts.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The buttons recorded in the old rows were deleted with their widgets above, so the records
    // must go too.
    m_rows.clear();
    const bool locked = m_session.isLocked();
    const bool importing = m_session.isImporting();
    const bool regenerating = m_session.isRegenerating();
    for (const SourceRowFacts& fact : facts) {
        const ImportRoot& root = fact.root;
        RowText text;
        text.rootID = root.id;
        text.kindSymbol = fact.isSingleFile ? QStringLiteral("doc") : QStringLiteral("folder");
        text.name = lastComponent(root.path);
        // One status is shown at most, and the order decides which: a source that has lost its
        // grant and is also offline shows the lost grant.
        if (grantLost.contains(root.id)) {
            text.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
            text.statusHelp = QStringLiteral(
                "Access lost \u2014 the security grant no longer resolves; use Re-authorize Sources\u2026");
        } else if (offline.contains(root.id)) {
            text.statusSymbol = QStringLiteral("eject.circle.fill");
            text.statusHelp = QStringLiteral("On a volume that isn't mounted right now");
        } else if (m_missing.contains(root.id)) {
            // m_missing holds the result of the last check that finished; if the one started at
            // the end of this refresh differs, the rows are built again.
            text.statusSymbol = QStringLiteral("questionmark.folder.fill");
            text.statusHelp
                = QStringLiteral("This folder is no longer where the catalogue expects it \u2014 use Reset Path\u2026");
        }
        text.path = root.path;
        if (root.criteria) {
            // Without criteria, or with criteria that have no summary, the text stays empty and
            // the row gets no criteria line.
            if (std::optional<QString> summary = root.criteria->summary())
                text.criteria = QStringLiteral("Criteria: ") + *summary;
        }
        // 1 gives "1 item"; 0 and 2 give "0 items" and "2 items".
        text.count = QStringLiteral("%1 item%2").arg(fact.itemCount).arg(fact.itemCount == 1 ? "" : "s");
        text.size = Branwick::MediaFormat::fileSize(fact.totalBytes).value_or(QString());

        auto* row = new QWidget(m_list);
        row->setAccessibleName(text.name);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(10);
        line->addWidget(symbolLabel(text.kindSymbol, 20, row));
        auto* middle = new QVBoxLayout;
        middle->setSpacing(1);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(5);
        auto* name = new BranwickUI::ElidedLabel(text.name, Qt::ElideMiddle, row);
        QFont medium = name->font();
        medium.setWeight(QFont::Medium);
        name->setFont(medium);
        // No wider than the name, so that the status symbol follows it; shortened where room is short.
        name->setMaximumWidth(name->sizeHint().width() + 2);
        nameLine->addWidget(name, 1);
        if (!text.statusSymbol.isEmpty()) {
            QLabel* status = symbolLabel(text.statusSymbol, 14, row);
            // Narrower than the 22 that symbolLabel() sets, to sit close to the name.
            status->setFixedWidth(16);
            status->setToolTip(text.statusHelp);
            nameLine->addWidget(status);
        }
        // The status symbol follows the name, not the row's far end.
        nameLine->addStretch(1);
        middle->addLayout(nameLine);
        // Shortened on the left, so that the end of the path, which tells sources apart, stays
        // readable; the tooltip has it in full.
        auto* path = secondary(new BranwickUI::ElidedLabel(text.path, Qt::ElideLeft, row));
        path->setToolTip(text.path);
        middle->addWidget(path);
        if (!text.criteria.isEmpty()) {
            auto* criteria = secondary(new BranwickUI::ElidedLabel(text.criteria, Qt::ElideRight, row));
            // Skips the 10 characters of "Criteria: ", leaving the summary alone; the number must
            // follow any change to that prefix.
            criteria->setToolTip(text.criteria.mid(10));
            middle->addWidget(criteria);
        }
        line->addLayout(middle, 1);
        auto* sums = new QVBoxLayout;
        sums->setSpacing(1);
        auto* count = new QLabel(text.count, row);
        count->setAlignment(Qt::AlignRight);
        sums->addWidget(count);
        sums->addWidget(secondary(new QLabel(text.size, row)), 0, Qt::AlignRight);
        line->addLayout(sums);

        // Copied because root refers into facts, which ends with this call, while the click
        // handlers live as long as the row.
        const std::int64_t id = root.id;
        // Adds a button at the row's right end and records it in text. It captures the locals of
        // this pass by reference, so it must not be kept beyond it; the action passed in is copied
        // into the connection.
        auto button = [&](const QString& title, const QString& help, bool enabled, auto action) {
            auto* push = new QPushButton(title, row);
            push->setToolTip(help);
            push->setEnabled(enabled);
            connect(push, &QPushButton::clicked, this, action);
            line->addWidget(push);
            text.buttons.push_back(push);
        };
        // These three commands deal with a folder, so a single file gets only Remove.
        if (!fact.isSingleFile) {
            const bool free = !locked && !importing;
            button(QStringLiteral("Criteria\u2026"),
                QStringLiteral("View or change this source's import rules \u2014 what rescans and folder watching may "
                               "add (Clear lives in the editor)"),
                free, [this, id] { editCriteria(id); });
            button(QStringLiteral("Rescan"),
                QStringLiteral("Rescan just this source against what's on disk, applying its import criteria"), free,
                [this, id] { m_session.importJobs().queueRescan(std::set<std::int64_t> { id }); });
            button(QStringLiteral("Reset Path\u2026"),
                QStringLiteral("Point this source at the folder's new location \u2014 the catalogued items keep "
                               "their labels, annotations and album memberships"),
                free, [this, id] { m_session.sourceCommands().resetFolderPath(id); });
        }
        // Unlike the buttons above, Remove also waits while the session is regenerating.
        button(QStringLiteral("Remove"),
            QStringLiteral(
                "Remove this source and everything catalogued from it \u2014 the files on disk are untouched"),
            !locked && !importing && !regenerating, [this, id] { m_session.sourceCommands().removeSource(id); });
        m_listLayout->addWidget(row);
        auto* divider = new QFrame(m_list);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        divider->setContentsMargins(16, 0, 0, 0);
        m_listLayout->addWidget(divider);
        // Moved only now, because the labels and the button helper above still use text.
        m_rows.push_back(std::move(text));
    }
    // Keeps a short list at the top; the next refresh takes the stretch out together with the
    // rows.
    m_listLayout->addStretch(1);
    m_stack->setCurrentWidget(facts.empty() ? static_cast<QWidget*>(m_empty) : m_stack->widget(1));
    checkFolders();
}

// Looks for the sources' folders on disk. Sources with a lost grant or on an offline volume are
// left out, as refresh() gives them a status that comes before "missing" anyway.
void CatalogueSourcesTab::checkFolders()
{
    std::map<std::int64_t, QString> paths;
    const std::set<std::int64_t>& grantLost = m_session.grantLostRootIDs();
    const std::set<std::int64_t>& offline = m_session.sourceAccess().offlineRootIDs();
    // The ids and paths are copied, so the task below reads nothing of the session.
    for (const auto& [id, root] : m_session.rootsByID()) {
        if (!grantLost.contains(id) && !offline.contains(id))
            paths.emplace(id, root.path);
    }
    // Numbers the checks, so that only the latest counts: if check 5 starts before check 4 has
    // reported, the result of 4 finds the counter at 5 and is dropped.
    const std::uint64_t generation = ++m_checkGeneration;
    runDetached<std::set<std::int64_t>>(
        this,
        [paths = std::move(paths)] {
            std::set<std::int64_t> missing;
            for (const auto& [id, path] : paths) {
                if (!QFileInfo::exists(path))
                    missing.insert(id);
            }
            return missing;
        },
        [this, generation](std::future<std::set<std::int64_t>> missing) {
            if (generation != m_checkGeneration)
                return;
            std::set<std::int64_t> found = missing.get();
            // Ends the cycle, since refresh() starts a new check. If source 3 goes missing, the
            // first check finds {3} instead of {} and refreshes; the second finds {3} again and
            // stops here. Without the comparison the two would call each other endlessly.
            if (found == m_missing)
                return;
            // Stored before the refresh, which reads it to choose the status symbols.
            m_missing = std::move(found);
            refresh();
        });
}

void CatalogueSourcesTab::editCriteria(std::int64_t rootID)
{
    // Looked up by id at the click, since the row holds only the id; if the source is gone, no
    // sheet opens.
    const auto root = m_session.rootsByID().find(rootID);
    if (root == m_session.rootsByID().end())
        return;
    auto* sheet = new ImportCriteriaSheet(m_session, m_preferences, &root->second, window());
    // open() returns at once, so the sheet deletes itself when closed; until then it blocks the
    // window it belongs to.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

} // namespace Trovella
