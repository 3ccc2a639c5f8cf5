/*
 * Shows the session's filters as token buttons beside a line edit and sends edits back to the
 * session, which holds the authoritative state. Typed text goes through m_debounce and
 * applyDraft(); token changes go through writeTokens(). Neither path updates the token row itself:
 * it is rebuilt when the display list announces filtersChanged. The floating list is filled by
 * showSuggestions(), which keeps m_suggestedRows in step with the list's rows, and eventFilter()
 * drives it from the line edit's focus and keys, so the edit has to keep the focus while the list
 * is open.
 */
#include "SearchField.h"

#include "BadgeColors.h"
#include "SymbolIcons.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/SearchSuggestions.h"
#include "app/session/SourceCommands.h"

#include "BranwickUI/SymbolIcons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>

namespace Trovella {

namespace {
// The widest a token's title is drawn, so that a few tokens and the text typed fit the field.
constexpr int tokenTitleWidth = 110;
} // namespace

SearchField::SearchField(CatalogueSession& session, QWidget* parent)
    : QFrame(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("searchField"));
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(260);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(3);
    m_tokenRow = new QHBoxLayout;
    m_tokenRow->setSpacing(3);
    layout->addLayout(m_tokenRow);
    m_edit = new QLineEdit(this);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(QString::fromLatin1(prompt));
    m_edit->setClearButtonEnabled(true);
    // Lets eventFilter() see the edit's focus changes and keys before the edit handles them.
    m_edit->installEventFilter(this);
    layout->addWidget(m_edit, 1);

    m_suggestions = new QListWidget(this);
    // The list is a window of its own, so the field's bounds do not clip it. It must never take
    // the focus: that would send the edit a FocusOut, which hides the list.
    m_suggestions->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    m_suggestions->setAttribute(Qt::WA_ShowWithoutActivating);
    m_suggestions->setFocusPolicy(Qt::NoFocus);
    // Symbols at the size the tokens draw them, not the theme's larger full-colour pictures.
    m_suggestions->setIconSize(QSize(12, 12));
    // A long row is elided with its whole text in its tooltip; the list never scrolls sideways.
    m_suggestions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_suggestions->setTextElideMode(Qt::ElideMiddle);
    m_suggestions->hide();
    connect(m_suggestions, &QListWidget::itemClicked, this,
        [this](QListWidgetItem* item) { chooseSuggestion(m_suggestions->row(item)); });

    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMilliseconds);
    connect(&m_debounce, &QTimer::timeout, this, &SearchField::applyDraft);
    // Runs for setText() as well as for typing. Text equal to the session's cancels the wait, so
    // typing a letter and deleting it within 150 ms writes nothing; any other change restarts the
    // timer.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == m_session.displayList().filters().searchText) {
            m_debounce.stop();
            return;
        }
        m_debounce.start();
    });
    connect(&session.displayList(), &DisplayList::filtersChanged, this, &SearchField::filtersChanged);
    connect(&session, &CatalogueSession::labelDefinitionsChanged, this, &SearchField::rebuildTokens);
    // The token groups follow the items, the completions their annotations and terms. Queued: the
    // session renews its counts only after it has announced the items.
    for (auto signal :
        { &CatalogueSession::itemsChanged, &CatalogueSession::annotationsChanged, &CatalogueSession::termsChanged })
        connect(
            &session, signal, this,
            [this] {
                // A hidden list can stay stale, because the next FocusIn fills it again. One
                // closed with Escape is therefore not reopened by a change in the session.
                if (m_suggestions->isVisible())
                    showSuggestions();
            },
            Qt::QueuedConnection);
    connect(&session.browser(), &BrowserState::searchFocusRequested, this, [this] {
        m_edit->setFocus(Qt::ShortcutFocusReason);
        m_edit->selectAll();
    });
    m_sessionText = session.displayList().filters().searchText;
    m_edit->setText(m_sessionText);
    rebuildTokens();
}

SearchField::~SearchField() = default;

QString SearchField::tokenSymbol(const SearchToken& token)
{
    // Neither switch has a default label; a value without a case of its own reaches the return
    // after its switch and gets no symbol.
    switch (token.tokenCase()) {
    case SearchToken::Case::kind:
    case SearchToken::Case::orientation:
    case SearchToken::Case::untagged:
        return {};
    case SearchToken::Case::tag:
    case SearchToken::Case::label:
        return QStringLiteral("circle.fill");
    case SearchToken::Case::rating:
        return QStringLiteral("star.fill");
    case SearchToken::Case::exactColorTags:
        return QStringLiteral("tag.fill");
    case SearchToken::Case::advanced:
        return QStringLiteral("line.3.horizontal.decrease.circle");
    case SearchToken::Case::facet:
        switch (token.facetTerm().kind) {
        case Branwick::FacetKind::keyword:
            return QStringLiteral("tag");
        case Branwick::FacetKind::person:
            return QStringLiteral("person");
        case Branwick::FacetKind::category:
            return QStringLiteral("folder");
        case Branwick::FacetKind::fileType:
            return QStringLiteral("doc");
        case Branwick::FacetKind::device:
            return QStringLiteral("camera");
        case Branwick::FacetKind::date:
            return QStringLiteral("calendar");
        case Branwick::FacetKind::place:
            return QStringLiteral("mappin.and.ellipse");
        }
        return {};
    case SearchToken::Case::folder:
        return QStringLiteral("folder.fill");
    case SearchToken::Case::anyLabel:
        return QStringLiteral("circle.lefthalf.filled");
    case SearchToken::Case::anyRating:
        return QStringLiteral("star.leadinghalf.filled");
    }
    return {};
}

QIcon SearchField::tokenIcon(const SearchToken& token) const
{
    const QString symbol = tokenSymbol(token);
    if (symbol.isEmpty())
        return {};
    // A tag's or a label's dot is drawn in its colour.
    if (const std::optional<QColor> dot = tokenDotColor(token))
        return BranwickUI::symbolIcon(symbol, *dot);
    return BranwickUI::symbolIcon(symbol);
}

QString SearchField::tokenTitle(const SearchToken& token) const
{
    if (token.tokenCase() == SearchToken::Case::label) {
        const auto& definitions = m_session.labelDefinitions();
        const std::int64_t n = token.number();
        // Label numbers start at 1, so number 3 reads definitions[2]. The lower bound keeps 0 from
        // indexing before the start; a number without a definition falls through to the token's
        // display text.
        if (n >= 1 && std::size_t(n) <= definitions.size())
            return definitions[std::size_t(n - 1)].name;
    }
    if (token.tokenCase() == SearchToken::Case::facet) {
        const Branwick::FacetTerm& term = token.facetTerm();
        return Branwick::FacetTerm::displayLabel(term.kind, term.value, QLocale(), Branwick::Calendar::current());
    }
    if (token.tokenCase() == SearchToken::Case::folder)
        return m_session.sourceCommands().folderTermTitle(token.folderTerm().rootID, token.folderTerm().relativePath);
    return token.displayText();
}

QStringList SearchField::tokenTitles() const
{
    QStringList titles;
    for (const SearchToken& token : m_tokens)
        titles << tokenTitle(token);
    return titles;
}

QToolButton* SearchField::tokenButton(int index) const
{
    return index >= 0 && std::size_t(index) < m_tokenButtons.size() ? m_tokenButtons[std::size_t(index)] : nullptr;
}

void SearchField::filtersChanged()
{
    const QString text = m_session.displayList().filters().searchText;
    // m_sessionText tells a change of text from a change of tokens alone. If "lak" is still
    // pending over the session's "la" when a rating filter is added, the text matches the one last
    // seen and the draft stays in the edit.
    if (text != m_sessionText) {
        m_sessionText = text;
        // When the session merely echoes what was typed, the edit is left alone, since setText()
        // would move the cursor to the end.
        if (m_edit->text() != text) {
            m_edit->setText(text);
            m_debounce.stop();
        }
    }
    rebuildTokens();
}

void SearchField::rebuildTokens()
{
    // Tokens and buttons are replaced together, which keeps position i the same in both vectors.
    m_tokens = searchTokens(m_session.displayList(), m_session.counts());
    for (QToolButton* button : m_tokenButtons)
        delete button;
    m_tokenButtons.clear();
    for (std::size_t i = 0; i < m_tokens.size(); ++i) {
        const SearchToken& token = m_tokens[i];
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("token"));
        // A long token gives way to the typing space and keeps its ✕ in view; its tip says it whole.
        const QString title = tokenTitle(token);
        const QString shown = button->fontMetrics().elidedText(title, Qt::ElideRight, tokenTitleWidth);
        button->setText(shown + QStringLiteral("  \u2715"));
        button->setToolTip(
            shown == title ? QStringLiteral("Remove this filter") : title + QStringLiteral("\nRemove this filter"));
        // Clicking a token must not pull the focus from the edit, or the suggestion list would
        // close.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(tokenIcon(token));
        button->setIconSize(QSize(12, 12));
        // The captured index is valid for this build of the row only; each rebuild makes new
        // buttons with new indices.
        connect(button, &QToolButton::clicked, this, [this, i] { removeToken(int(i), true); });
        m_tokenRow->addWidget(button);
        m_tokenButtons.push_back(button);
    }
    // What is offered is worked out from the display list, so an open list is refilled after its
    // filters change.
    if (m_suggestions->isVisible())
        showSuggestions();
}

std::optional<QColor> SearchField::tokenDotColor(const SearchToken& token) const
{
    const QColor neutral = palette().color(QPalette::PlaceholderText);
    if (token.tokenCase() == SearchToken::Case::tag)
        return finderTagColor(token.finderTag().colorIndex).value_or(neutral);
    if (token.tokenCase() == SearchToken::Case::label) {
        const auto& definitions = m_session.labelDefinitions();
        const std::int64_t n = token.number();
        std::optional<QColor> color;
        // Same 1-based lookup as in tokenTitle(). A label without a definition or a palette colour
        // still gets a dot, in the neutral colour.
        if (n >= 1 && std::size_t(n) <= definitions.size())
            color = labelColor(definitions[std::size_t(n - 1)].paletteIndex);
        return color.value_or(neutral);
    }
    return std::nullopt;
}

void SearchField::applyDraft()
{
    const QString draft = m_edit->text();
    // Compared again at the timeout, because the session's text may have changed while the timer
    // ran.
    if (draft != m_session.displayList().filters().searchText)
        m_session.displayList().setSearchText(draft);
}

void SearchField::writeTokens(const std::vector<SearchToken>& tokens, bool releasesFocus)
{
    // Counted first, since applying the tokens can lead back through filtersChanged() to
    // rebuildTokens(), which replaces m_tokens. For the same reason, callers pass a copy and never
    // m_tokens itself.
    const std::size_t before = m_tokens.size();
    applySearchTokens(m_session.displayList(), tokens);
    // A token's button that removes one from an empty field leaves the field, on the next turn.
    if (releasesFocus && tokens.size() < before && m_session.displayList().filters().searchText.isEmpty())
        QTimer::singleShot(0, this, [this] {
            // Hidden explicitly, because clearFocus() brings a FocusOut only if the edit has the
            // focus.
            hideSuggestions();
            m_edit->clearFocus();
        });
}

void SearchField::removeToken(int index, bool releasesFocus)
{
    if (index < 0 || std::size_t(index) >= m_tokens.size())
        return;
    // Works on a copy: removing index 1 of three tokens writes the first and third, and m_tokens
    // follows once the session reports the change.
    std::vector<SearchToken> remaining = m_tokens;
    remaining.erase(remaining.begin() + index);
    writeTokens(remaining, releasesFocus);
}

void SearchField::showSuggestions()
{
    // Every list row needs exactly one entry in m_suggestedRows, dividers included, because clicks
    // and keys are resolved by row number. Groups of two tokens and one token plus one completion
    // give tokens at 0 and 1, a divider at 2, a token at 3, a divider at 4 and the completion at
    // 5.
    m_suggestions->clear();
    m_suggestedRows.clear();
    auto addDivider = [this] {
        auto* divider = new QListWidgetItem(m_suggestions);
        // Without the enabled flag a divider cannot be selected, and the arrow keys in
        // eventFilter() step over it.
        divider->setFlags(Qt::NoItemFlags);
        divider->setSizeHint(QSize(10, 7));
        m_suggestedRows.push_back({});
    };
    const std::vector<std::vector<SearchToken>> groups
        = suggestedSearchTokens(m_session.displayList(), m_session.counts());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0)
            addDivider();
        for (const SearchToken& token : groups[g]) {
            Suggestion row { token, std::nullopt, tokenDotColor(token), tokenTitle(token) };
            // Drawn as in the field; a coloured tag and a plain one of the same name tell apart by
            // their dots.
            auto* item = new QListWidgetItem(tokenIcon(token), row.title, m_suggestions);
            item->setToolTip(row.title);
            // Moved last, as the item above still reads the row's title.
            m_suggestedRows.push_back(std::move(row));
        }
    }
    // Completions follow the text the session filters by, not the keystrokes still pending.
    const auto completions
        = searchSuggestions(m_session.advancedSearch(), m_session.displayList().filters().searchText, completionLimit);
    if (!completions.empty() && !groups.empty())
        addDivider();
    const QIcon completionIcon = BranwickUI::symbolIcon(QStringLiteral("tag"));
    const QString secondary = palette().color(QPalette::PlaceholderText).name();
    const int listWidth = std::max(width(), 220);
    const int labelMargin = 4; // the list places the label after the row's icon
    for (const AnnotationSuggestion& completion : completions) {
        auto* item = new QListWidgetItem(m_suggestions);
        // A label stands in for the item's text because the row needs two colours, one for the
        // value and one for the field title.
        auto* label = new QLabel;
        label->setTextFormat(Qt::RichText);
        // Clicks have to pass through the label to the list, or itemClicked would not fire for
        // this row.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setContentsMargins(labelMargin, 0, 4, 0);
        // The field's title stays whole; a value too long for the rest of the row is elided.
        const QFontMetrics metrics(label->font());
        // With a list 260 wide, a frame of 1, a scroll bar of 14 and a title of 60 including its
        // space, the value gets 260 - 2 - 14 - 12 - 60 = 172 pixels. A very long title can make
        // this negative, hence the clamp to 0 below.
        const int room = listWidth - 2 * m_suggestions->frameWidth()
            - m_suggestions->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - labelMargin - 4 - 4
            - metrics.horizontalAdvance(QLatin1Char(' ') + completion.fieldTitle);
        const QString value = metrics.elidedText(completion.value, Qt::ElideMiddle, std::max(room, 0));
        // Escaped after eliding, so that the cut cannot fall inside an entity such as &amp;. The
        // three-argument arg() substitutes in one pass, so a "%2" within a value stays literal.
        label->setText(QStringLiteral("%1 <span style=\"color:%2\">%3</span>")
                           .arg(value.toHtmlEscaped(), secondary, completion.fieldTitle.toHtmlEscaped()));
        const QString whole = completion.value + QStringLiteral(" (") + completion.fieldTitle + QLatin1Char(')');
        item->setIcon(completionIcon);
        item->setToolTip(whole);
        item->setSizeHint(QSize(std::min(label->sizeHint().width(), listWidth), label->sizeHint().height()));
        m_suggestions->setItemWidget(item, label);
        // Stores the full value, not the elided one, since choosing the row puts it into the edit.
        m_suggestedRows.push_back({ std::nullopt, completion.value, std::nullopt, whole });
    }
    if (m_suggestions->count() == 0) {
        m_suggestions->hide();
        return;
    }
    // The first row's height stands for all of them: 10 rows of 20 give 208, while 20 rows would
    // give 408 and are capped at 360, leaving the rest to vertical scrolling.
    const int height = std::min(360, m_suggestions->sizeHintForRow(0) * m_suggestions->count() + 8);
    m_suggestions->setFixedSize(listWidth, height);
    // The list is a top-level window, so the field's lower left corner is converted to screen
    // coordinates.
    m_suggestions->move(mapToGlobal(QPoint(0, this->height())));
    m_suggestions->show();
}

void SearchField::hideSuggestions()
{
    m_suggestions->hide();
}

QStringList SearchField::suggestionTitles() const
{
    QStringList titles;
    for (const Suggestion& row : m_suggestedRows) {
        if (row.token)
            titles << row.title;
    }
    return titles;
}

std::vector<std::optional<QColor>> SearchField::suggestionDots() const
{
    std::vector<std::optional<QColor>> dots;
    // Filters rows exactly as suggestionTitles() does, so entry i here belongs to title i there.
    for (const Suggestion& row : m_suggestedRows) {
        if (row.token)
            dots.push_back(row.dot);
    }
    return dots;
}

QStringList SearchField::completionTitles() const
{
    QStringList titles;
    for (const Suggestion& row : m_suggestedRows) {
        if (row.completion)
            titles << row.title;
    }
    return titles;
}

void SearchField::chooseSuggestion(int row)
{
    if (row < 0 || std::size_t(row) >= m_suggestedRows.size())
        return;
    const Suggestion& chosen = m_suggestedRows[std::size_t(row)];
    if (chosen.completion) {
        // The text reaches the session after the pause, as if typed.
        m_edit->setText(*chosen.completion);
        return;
    }
    if (!chosen.token)
        return;
    std::vector<SearchToken> tokens = m_tokens;
    // Copied out before writing: the write can refill m_suggestedRows, after which chosen would
    // refer to a destroyed row.
    tokens.push_back(*chosen.token);
    writeTokens(tokens, false);
}

bool SearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QFrame::eventFilter(watched, event);
    // Returning true keeps an event from the edit; a break lets the edit handle it as well, as
    // focus changes must.
    switch (event->type()) {
    case QEvent::FocusIn:
        showSuggestions();
        break;
    case QEvent::FocusOut:
        hideSuggestions();
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // With text selected, Backspace has to delete the selection even if the cursor is at 0, so
        // it goes to the edit.
        if (key->key() == Qt::Key_Backspace && m_edit->cursorPosition() == 0 && !m_edit->hasSelectedText()
            && !m_tokens.empty()) {
            // Typing goes on: the next Backspace takes the token before.
            removeToken(int(m_tokens.size()) - 1, false);
            return true;
        }
        if (m_suggestions->isVisible() && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            const int step = key->key() == Qt::Key_Down ? 1 : -1;
            // No highlighted row counts as -1, so the first Down lands on row 0. From row 1 with a
            // divider at 2, Down goes on to 3. Running off either end leaves the highlight where
            // it was, but the key is still consumed.
            int row = m_suggestions->currentRow();
            do
                row += step;
            while (
                row >= 0 && row < m_suggestions->count() && !(m_suggestions->item(row)->flags() & Qt::ItemIsEnabled));
            if (row >= 0 && row < m_suggestions->count())
                m_suggestions->setCurrentRow(row);
            return true;
        }
        // Without a highlighted row, Return goes to the edit as usual.
        if (m_suggestions->isVisible() && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && m_suggestions->currentRow() >= 0) {
            chooseSuggestion(m_suggestions->currentRow());
            return true;
        }
        // The first Escape only closes the list; a second finds it hidden and is passed on.
        if (key->key() == Qt::Key_Escape && m_suggestions->isVisible()) {
            hideSuggestions();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace Trovella
