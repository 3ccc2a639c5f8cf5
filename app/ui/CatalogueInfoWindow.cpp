/*
 * Shows a catalogue's item totals above four tabs: comments, labels, vocabulary and sources. The
 * static show brings forward the window a catalogue window already has, or builds, sizes and
 * places a new one. Edits to comments and labels go straight to the session, and the session's
 * signals refresh the header, the label rows, the comments and the locked state. The selected tab
 * is kept in the preferences, when there are any, and restored by the next window.
 */
#include "CatalogueInfoWindow.h"

#include "AppCommands.h"
#include "CatalogueSourcesTab.h"
#include "DefaultLabelsEditor.h"
#include "VocabularyEditor.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"

#include "Branwick/MediaFormat.h"
#include "Branwick/MediaKind.h"

#include <QAction>
#include <QActionGroup>
#include <QGridLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <array>

namespace Trovella {

namespace {

const QString tabKey = QStringLiteral("catalogueInfoTab");
// This order gives the toolbar its actions. It must match the enum's numeric values and the order
// in which the constructor adds the pages, because int(tab) indexes both.
constexpr std::array allTabs { CatalogueInfoTab::comments, CatalogueInfoTab::labels, CatalogueInfoTab::vocabulary,
    CatalogueInfoTab::sources };

QString title(CatalogueInfoTab tab)
{
    switch (tab) {
    case CatalogueInfoTab::comments:
        return QStringLiteral("Comments");
    case CatalogueInfoTab::labels:
        return QStringLiteral("Labels");
    case CatalogueInfoTab::vocabulary:
        return QStringLiteral("Vocabulary");
    case CatalogueInfoTab::sources:
        return QStringLiteral("Sources");
    }
    return {};
}

QString sizeText(std::int64_t bytes)
{
    // A size that cannot be formatted becomes empty text.
    return Branwick::MediaFormat::fileSize(bytes).value_or(QString());
}

// The layout reparents content to the new page, so the page owns it whatever parent it was built
// with.
QWidget* padded(QWidget* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(content, 1);
    return page;
}

} // namespace

// The lowercased title is both the stored preference and the action's object name, such as
// "labels". Rewording a title therefore makes a stored choice unreadable, and the window falls
// back to the comments tab.
QString rawValue(CatalogueInfoTab tab)
{
    return title(tab).toLower();
}

std::optional<CatalogueInfoTab> catalogueInfoTabFromRaw(const QString& raw)
{
    // The comparison is exact, so an empty, unknown or differently cased value gives none.
    for (CatalogueInfoTab tab : allTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

int minimumContentHeight(CatalogueInfoTab tab)
{
    switch (tab) {
    case CatalogueInfoTab::comments:
        return 320;
    case CatalogueInfoTab::labels:
    case CatalogueInfoTab::sources:
        return 460;
    case CatalogueInfoTab::vocabulary:
        return 540;
    }
    return 320;
}

CatalogueInfoWindow* CatalogueInfoWindow::show(
    CatalogueSession& session, QWidget* catalogueWindow, QSettings* preferences, Asker* asker, AppDelegate* delegate)
{
    if (!session.store() || !catalogueWindow)
        return nullptr;
    // The window is created as a direct child of its catalogue window, so this search is what
    // keeps it to one per catalogue window; no separate pointer is held.
    if (auto* open = catalogueWindow->findChild<CatalogueInfoWindow*>(QString(), Qt::FindDirectChildrenOnly)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* window = new CatalogueInfoWindow(session, preferences, asker, delegate, catalogueWindow);
    const QRect frame = catalogueWindow->frameGeometry();
    // A catalogue window 900 high gives 620, the cap. One 400 high gives 340, which the resize
    // below lifts to the minimum of 380.
    const int height = std::min(frame.height() - 60, 620);
    window->resize(720, std::max(height, window->minimumHeight()));
    window->move(frame.center().x() - 360, frame.center().y() - height / 2);
    // The remembered tab may need more height than the size just set.
    window->ensureMinimumHeight(window->m_tab);
    // The static show above hides the base class's, so the base has to be named.
    window->QWidget::show();
    window->raise();
    window->activateWindow();
    return window;
}

CatalogueInfoWindow::CatalogueInfoWindow(
    CatalogueSession& session, QSettings* preferences, Asker* asker, AppDelegate* delegate, QWidget* catalogueWindow)
    : QWidget(catalogueWindow, Qt::Window)
    , m_session(session)
    , m_preferences(preferences)
{
    // Closing destroys the window, so the next show builds a fresh one. With the catalogue window
    // as its parent it also goes when that one is destroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("catalogueInfo"));
    setWindowTitle(QStringLiteral("Catalogue Info"));
    setMinimumSize(460, 380);
    // A missing or unknown stored tab opens the comments.
    if (m_preferences)
        m_tab = catalogueInfoTabFromRaw(m_preferences->value(tabKey).toString()).value_or(CatalogueInfoTab::comments);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (delegate) {
        auto* bar = new QMenuBar(this);
        column->setMenuBar(bar);
        new AppCommands(this, bar, &session, *delegate);
    }

    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_tabActions = new QActionGroup(this);
    m_tabActions->setExclusive(true);
    for (CatalogueInfoTab tab : allTabs) {
        QAction* action = m_toolbar->addAction(title(tab));
        action->setObjectName(rawValue(tab));
        action->setCheckable(true);
        action->setChecked(tab == m_tab);
        m_tabActions->addAction(action);
        // triggered comes only from the user's choice, not from setChecked. So selectTab can check
        // an action without calling itself again, and checking one during construction does not
        // reach pages that do not exist yet.
        connect(action, &QAction::triggered, this, [this, tab] { selectTab(tab); });
    }
    column->addWidget(m_toolbar);

    auto* header = new QWidget(this);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(16, 16, 16, 16);
    headerColumn->setSpacing(10);
    m_header = new QLabel(header);
    QFont headline = m_header->font();
    headline.setBold(true);
    m_header->setFont(headline);
    m_header->setTextFormat(Qt::PlainText);
    m_kinds = new QLabel(header);
    // Plain text keeps the tabs and line breaks that updateHeader writes; rich text would collapse
    // them.
    m_kinds->setTextFormat(Qt::PlainText);
    headerColumn->addWidget(m_header);
    headerColumn->addWidget(m_kinds);
    column->addWidget(header);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // Comments: the session keeps the text and writes it after a pause in the typing.
    auto* commentsPage = new QWidget(m_pages);
    auto* commentsColumn = new QVBoxLayout(commentsPage);
    commentsColumn->setSpacing(6);
    auto* commentsTitle = new QLabel(QStringLiteral("Comments"), commentsPage);
    commentsTitle->setFont(headline);
    m_comments = new QPlainTextEdit(commentsPage);
    m_comments->setPlaceholderText(QStringLiteral("Notes about this catalogue\u2026"));
    m_comments->setPlainText(m_session.catalogueComments());
    commentsColumn->addWidget(commentsTitle);
    commentsColumn->addWidget(m_comments, 1);
    // Connected after the first fill, so that opening the window does not send the text back as an
    // edit.
    connect(m_comments, &QPlainTextEdit::textChanged, this,
        [this] { m_session.updateCatalogueComments(m_comments->toPlainText()); });
    connect(&m_session, &CatalogueSession::catalogueCommentsChanged, this, [this] {
        // When the change came from typing here, the texts already match and the editor is left
        // alone; setPlainText would move the cursor to the start and clear the undo history.
        if (m_comments->toPlainText() != m_session.catalogueComments())
            m_comments->setPlainText(m_session.catalogueComments());
    });
    m_pages->addWidget(padded(commentsPage, m_pages));

    // Labels: the catalogue's own set, one row per label written at once.
    m_labelsPage = new QWidget(m_pages);
    auto* labelsColumn = new QVBoxLayout(m_labelsPage);
    labelsColumn->setContentsMargins(0, 0, 0, 0);
    labelsColumn->setSpacing(3);
    // Row number n sits at index n - 1 of m_labelRows, the pairing updateLabels relies on: label 1
    // takes definitions[0].
    for (int number = 1; number <= 9; ++number) {
        auto* row = new DefaultLabelRow(
            number,
            [this, number](const LabelDefinition& definition) {
                m_session.labelEdits().setLabelDefinition(number, definition.name, definition.paletteIndex);
            },
            m_labelsPage);
        m_labelRows.push_back(row);
        labelsColumn->addWidget(row);
    }
    auto* explanation = new QLabel(QStringLiteral("These names and colours belong to this catalogue. Settings "
                                                  "\u25B8 Default Labels sets what new catalogues start with."),
        m_labelsPage);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    labelsColumn->addSpacing(6);
    labelsColumn->addWidget(explanation);
    labelsColumn->addStretch(1);
    m_pages->addWidget(padded(m_labelsPage, m_pages));

    if (asker) {
        m_vocabulary = new VocabularyEditor(m_session, *asker, m_pages);
        m_pages->addWidget(padded(m_vocabulary, m_pages));
    } else {
        // An empty page holds the vocabulary's place, so that the sources tab keeps its index in
        // the stack.
        m_pages->addWidget(new QWidget(m_pages));
    }

    // The tab pads its own parts.
    m_sources = new CatalogueSourcesTab(m_session, m_preferences, m_pages);
    m_pages->addWidget(m_sources);
    m_tabActions->actions()[int(m_tab)]->setChecked(true);
    // The stack shows its first page by default, so the remembered tab can be chosen only once the
    // pages are in.
    m_pages->setCurrentIndex(int(m_tab));

    connect(&m_session, &CatalogueSession::itemsChanged, this, &CatalogueInfoWindow::updateHeader);
    connect(&m_session, &CatalogueSession::labelDefinitionsChanged, this, &CatalogueInfoWindow::updateLabels);
    connect(&m_session, &CatalogueSession::isLockedChanged, this, &CatalogueInfoWindow::updateLock);
    // The signals report later changes only; these calls fill in the present state.
    updateHeader();
    updateLabels();
    updateLock();
}

void CatalogueInfoWindow::selectTab(CatalogueInfoTab tab)
{
    m_tabActions->actions()[int(tab)]->setChecked(true);
    // Choosing the current tab again skips the page switch, but still stores the choice and grows
    // a window that the user has made too low.
    if (m_tab != tab) {
        m_tab = tab;
        m_pages->setCurrentIndex(int(tab));
    }
    if (m_preferences)
        m_preferences->setValue(tabKey, rawValue(tab));
    ensureMinimumHeight(tab);
}

void CatalogueInfoWindow::ensureMinimumHeight(CatalogueInfoTab tab)
{
    // The content is what lies below the toolbar; the window grows downwards, keeping its top.
    const int content = height() - m_toolbar->sizeHint().height();
    const int wanted = minimumContentHeight(tab);
    if (content >= wanted)
        return;
    // Only the shortfall is added. With a toolbar of 30, a window 500 high has 470 of content; the
    // vocabulary wants 540, so the height becomes 570. A window that is high enough is never
    // shrunk.
    resize(width(), height() + wanted - content);
}

QString CatalogueInfoWindow::headerText() const
{
    // Four lines: the total, then one for each kind, just as the labels show them.
    return m_header->text() + QLatin1Char('\n') + m_kinds->text();
}

void CatalogueInfoWindow::updateHeader()
{
    // One pass over the packed kind and size columns: a few milliseconds at a million items.
    const ItemLibrary& library = m_session.library();
    std::array<std::int64_t, 3> counts {};
    std::array<std::int64_t, 3> bytes {};
    const auto& kinds = library.kinds();
    const auto& sizes = library.fileSizes();
    for (Row row = 0; row < library.rowCount(); ++row) {
        // Rows that are no longer live still take up places in the columns and must not be
        // counted.
        if (!library.isLive(row))
            continue;
        // Any kind value above 2 is counted with the third group, which also keeps the index
        // inside the arrays.
        const std::size_t kind = std::min<std::size_t>(kinds[row], 2);
        ++counts[kind];
        // A negative size adds nothing to the bytes, though its item is still counted.
        bytes[kind] += std::max<std::int64_t>(sizes[row], 0);
    }
    const std::int64_t total = counts[0] + counts[1] + counts[2];
    // Only a total of exactly 1 drops the "s": "1 media item", but "0 media items".
    m_header->setText(QStringLiteral("%1 media item%2   %3")
                          .arg(total)
                          .arg(total == 1 ? QString() : QStringLiteral("s"))
                          .arg(sizeText(bytes[0] + bytes[1] + bytes[2])));
    const std::array<QString, 3> names { QStringLiteral("Images"), QStringLiteral("Videos"), QStringLiteral("Audio") };
    QStringList lines;
    for (std::size_t kind = 0; kind < 3; ++kind)
        lines << QStringLiteral("%1\t%2\t%3").arg(names[kind]).arg(counts[kind]).arg(sizeText(bytes[kind]));
    m_kinds->setText(lines.join(QLatin1Char('\n')));
}

void CatalogueInfoWindow::updateLabels()
{
    const std::vector<LabelDefinition>& definitions = m_session.labelDefinitions();
    // Stops at the shorter of the two lists; a row without a definition keeps what it showed.
    for (std::size_t i = 0; i < m_labelRows.size() && i < definitions.size(); ++i)
        m_labelRows[i]->setDefinition(definitions[i]);
}

void CatalogueInfoWindow::updateLock()
{
    const bool locked = m_session.isLocked();
    // Disabling blocks only the user's input: the comments still follow the session while it is
    // locked. Disabling the labels page disables its rows with it.
    m_comments->setEnabled(!locked);
    m_labelsPage->setEnabled(!locked);
}

} // namespace Trovella
