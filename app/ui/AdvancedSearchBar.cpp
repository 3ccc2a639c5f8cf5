/*
 * Shows the session's advanced query as editable rules and sends each user action straight to
 * AdvancedSearch, without changing its own widgets. The session's signals then lead to refresh,
 * which reads the query again and sets the menu, the rows and the buttons from it. Whether a smart
 * album is being edited decides the button texts and which of two ways save takes. Seeding a query
 * inside refresh can set off the same signals, so refresh guards against running within itself.
 */
#include "AdvancedSearchBar.h"

#include "GroupHeaderRow.h"
#include "GroupRowsView.h"
#include "MessageBoxAsker.h"
#include "RuleActionButton.h"
#include "SecondaryLabel.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/MetadataIndex.h"

#include "Branwick/QueryEditing.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Trovella {

std::optional<QString> promptForName(
    QWidget* parent, const QString& message, const QString& informative, const QString& name, const QString& confirm)
{
    const std::optional<QString> text = askName(parent, NameRequest { message, informative, name, confirm });
    if (!text)
        return std::nullopt;
    // Blanks around the name are dropped, so "  Trip " gives "Trip". A name of blanks only gives
    // none, and callers can't tell it from a cancelled prompt.
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

AdvancedSearchBar::AdvancedSearchBar(CatalogueSession& session, NamePrompt prompt, QWidget* parent)
    : QFrame(parent)
    , m_session(session)
    , m_prompt(std::move(prompt))
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    AdvancedSearch& search = session.advancedSearch();

    m_match = makeMatchMenu(this);
    m_editing = secondaryLabel(QString(), this);
    m_editing->setTextFormat(Qt::PlainText);
    m_editing->setWordWrap(false);
    m_add = new RuleActionButton(
        QStringLiteral("plus.circle"), QStringLiteral("Add a rule (Alt-click: a nested group)"), this);
    auto* topLine = new QHBoxLayout;
    topLine->setSpacing(6);
    topLine->addWidget(secondaryLabel(QStringLiteral("Match"), this));
    topLine->addWidget(m_match);
    topLine->addWidget(secondaryLabel(QStringLiteral("of the following:"), this));
    topLine->addWidget(m_editing);
    topLine->addStretch(1);
    topLine->addWidget(m_add);

    // Group 0 is the root group, the same one whose rules refresh hands to these rows.
    m_rows = new GroupRowsView(session, 0, this);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setToolTip(QStringLiteral("Abandon the changes and go back to the Smart Album"));
    m_save = new QPushButton(this);
    auto* buttonLine = new QHBoxLayout;
    buttonLine->setSpacing(8);
    buttonLine->addStretch(1);
    buttonLine->addWidget(m_cancel);
    buttonLine->addWidget(m_save);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(12, 8, 12, 8);
    content->setSpacing(6);
    content->addLayout(topLine);
    content->addWidget(m_rows);
    content->addLayout(buttonLine);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(content);
    outer->addWidget(divider);

    // Index 0 stands for all and any other index for any, the mapping refresh applies in reverse.
    // The signal activated comes only from a user's choice, so setting the index in code doesn't
    // edit the query.
    connect(m_match, &QComboBox::activated, &search, [&search](int index) { search.setRootMatchAll(index == 0); });
    connect(m_add, &RuleActionButton::activated, &search, [&search](bool option) { search.addAtTop(option); });
    connect(m_cancel, &QPushButton::clicked, &search, [&search] { search.endSmartAlbumEditing(); });
    connect(m_save, &QPushButton::clicked, this, &AdvancedSearchBar::save);

    connect(&search, &AdvancedSearch::visibilityChanged, this, &AdvancedSearchBar::refresh);
    connect(&search, &AdvancedSearch::editingSmartAlbumIDChanged, this, &AdvancedSearchBar::refresh);
    connect(&session.displayList(), &DisplayList::filtersChanged, this, &AdvancedSearchBar::refresh);
    connect(&session.metadataIndex(), &MetadataIndex::loaded, this, &AdvancedSearchBar::refresh);
    // These signals can change what the rows offer, the name of the edited album or whether saving
    // is allowed. The loop works because all six share one signature, so their member pointers
    // have the same type.
    for (auto signal : { &CatalogueSession::albumsChanged, &CatalogueSession::isLockedChanged,
             &CatalogueSession::labelDefinitionsChanged, &CatalogueSession::itemsChanged,
             &CatalogueSession::annotationsChanged, &CatalogueSession::termsChanged })
        connect(&session, signal, this, &AdvancedSearchBar::refresh);
    // The signals only report later changes, so the state at construction has to be read once
    // here.
    refresh();
}

void AdvancedSearchBar::refresh()
{
    // Seeding notifies the filters again; that refresh runs once this one ends.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    AdvancedSearch& search = m_session.advancedSearch();
    // A hidden bar neither seeds a query nor updates its widgets. What it misses meanwhile is
    // caught up when visibilityChanged brings the next refresh.
    if (!search.isAdvancedSearchVisible())
        return;
    m_refreshing = true;
    // Each pass clears the flag before it reads the session, so a signal that arrives during the
    // pass asks for one more. If seeding notifies the filters, for example, the nested call sets
    // the flag and returns, and a second pass shows the settled query.
    do {
        m_refreshAgain = false;
        search.seedIfAbsent();
        const Branwick::MediaQuery query = search.workingQuery();
        {
            // Keeps the menu's change signals quiet while the index follows the query, in its own
            // block so that they work again right after.
            const QSignalBlocker blocker(m_match);
            m_match->setCurrentIndex(query.root.matchAll ? 0 : 1);
        }
        // The label needs the album itself for its name, while the buttons below go by the id
        // alone, as save does.
        const std::optional<Album> album = search.editingSmartAlbum();
        m_editing->setText(album ? QStringLiteral("\u2014 editing \u201C%1\u201D").arg(album->name) : QString());
        m_editing->setVisible(album.has_value());
        m_rows->refresh(query.root, Branwick::QueryEditing::isSingleSeededState(query));

        const bool editing = search.editingSmartAlbumID().has_value();
        m_cancel->setVisible(editing);
        m_save->setText(editing ? QStringLiteral("Save") : QStringLiteral("Save as Smart Album\u2026"));
        m_save->setToolTip(editing ? QStringLiteral("Save the changed query back into the Smart Album")
                                   : QStringLiteral("Save this search as a Smart Album in the sidebar"));
        m_save->setEnabled(search.canSaveSmartAlbumQuery());
    } while (m_refreshAgain);
    m_refreshing = false;
}

void AdvancedSearchBar::save()
{
    AdvancedSearch& search = m_session.advancedSearch();
    // With an album being edited, the query goes back into it and no name is asked for.
    if (search.editingSmartAlbumID()) {
        search.saveSmartAlbumQuery();
        return;
    }
    // Tested before the prompt, so that nobody is asked for a name that could not be used.
    if (!search.canSaveSmartAlbumQuery())
        return;
    const std::optional<QString> name = m_prompt(this, QStringLiteral("New Smart Album"),
        QStringLiteral("The album always shows whatever currently matches this search."),
        QStringLiteral("New Smart Album"), QStringLiteral("Save"));
    // The prompt is modal: the search may have changed meanwhile.
    if (name && !search.editingSmartAlbumID())
        search.saveSearchAsSmartAlbum(*name);
}

} // namespace Trovella
