/*
 * Keeps three texts in step: the one the owner holds (m_value), the one typed (m_typed) and the
 * one on display, which may carry a completed rest. An edit arrives in userEdited, which ranks the
 * suggestions, opens or closes the list, commits if asked to, and only then completes inline.
 * Picks from the list go through pickLater and ends of editing through endEditing; both report
 * with committed(). m_editing is set by a focus-in or an edit and cleared just before the closing
 * commit, so one stretch of editing ends in one commit.
 */
#include "SuggestingTextField.h"

#include "PopupPlacement.h"

#include "SuggestionRanking.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QStringListModel>
#include <QTimer>

#include <algorithm>

namespace BranwickUI {

// The popup flag gives the list a window of its own, while the field stays its parent and so
// deletes it. The list takes no focus; the keys it receives come back through eventFilter.
SuggestingTextField::SuggestingTextField(QWidget* parent)
    : QLineEdit(parent)
    , m_list(new QListView(this))
    , m_model(new QStringListModel(this))
{
    m_list->setWindowFlags(Qt::Popup);
    m_list->setModel(m_model);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->installEventFilter(this);
    // A click picks even the entry that is current already, which moveTo would ignore.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() >= 0 && index.row() < m_matches.size())
            pickLater(m_matches.at(index.row()));
        hideList();
    });
    connect(this, &QLineEdit::textEdited, this, &SuggestingTextField::userEdited);
    updateMatches(QString());
}

SuggestingTextField::~SuggestingTextField() = default;

void SuggestingTextField::setValue(const QString& value)
{
    m_value = value;
    // A value held back here is not lost: focusOutEvent compares the text with m_value and shows
    // it then.
    const bool beingEdited = hasFocus() || isListVisible();
    if (!beingEdited && text() != value)
        showOwnerValue();
}

void SuggestingTextField::setSuggestions(const QStringList& suggestions)
{
    m_suggestions = suggestions;
    // Compared with the list last ranked, so that setting equal suggestions again keeps the
    // highlight; a new ranking resets the model and with it the current entry.
    if (m_appliedSuggestions == m_suggestions)
        return;
    updateMatches(m_typed);
    if (isListVisible()) {
        if (m_matches.isEmpty())
            hideList();
        else
            showList(false);
    }
}

void SuggestingTextField::setFocusesOnAppear(bool focuses)
{
    m_focusesOnAppear = focuses;
    if (isVisible())
        takeFocusOnce();
}

bool SuggestingTextField::isListVisible() const
{
    return m_list->isVisible();
}

int SuggestingTextField::currentEntry() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void SuggestingTextField::keyPressEvent(QKeyEvent* event)
{
    if (handleListKey(event))
        return;
    // Ends editing before the base class runs, so committed() comes ahead of returnPressed().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        endEditing();
    QLineEdit::keyPressEvent(event);
}

bool SuggestingTextField::handleListKey(QKeyEvent* event)
{
    const int key = event->key();
    if (!isListVisible()) {
        if (key == Qt::Key_Down && !m_matches.isEmpty()) {
            showList(true);
            return true;
        }
        return false;
    }
    // Without a highlighted entry current is -1, so Down goes to 0. With 25 matches, Page Down
    // then goes from -1 to 9, 19 and 24, where last stops it.
    const int last = int(m_matches.size()) - 1;
    const int current = currentEntry();
    switch (key) {
    case Qt::Key_Down:
        moveTo(std::min(current + 1, last));
        return true;
    case Qt::Key_Up:
        moveTo(std::max(current - 1, 0));
        return true;
    case Qt::Key_PageDown:
        moveTo(std::min(current + visibleEntries, last));
        return true;
    case Qt::Key_PageUp:
        moveTo(std::max(current - visibleEntries, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        hideList();
        // An entry reached with the arrows was picked already; otherwise Return ends editing.
        if (current < 0)
            endEditing();
        return true;
    case Qt::Key_Escape:
        hideList();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab closes the list but is not used up, so it can still move the focus.
        hideList();
        return false;
    default:
        return false;
    }
}

bool SuggestingTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list)
        return QLineEdit::eventFilter(watched, event);
    // While the list is open, keys arrive at it: the field keeps handling them.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease
        || event->type() == QEvent::ShortcutOverride) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress && handleListKey(keyEvent))
            return true;
        // Acceptance is cleared so that the field's own handlers decide it; for a ShortcutOverride
        // it tells Qt whether the field wants the key. Returning true keeps the key from the list
        // itself.
        event->setAccepted(false);
        QLineEdit::event(event);
        return true;
    }
    return QLineEdit::eventFilter(watched, event);
}

void SuggestingTextField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // Focus coming back from a popup starts no new editing. Any other focus-in does, so leaving
    // the field commits even an unchanged text.
    if (event->reason() != Qt::PopupFocusReason)
        m_editing = true;
}

void SuggestingTextField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The list taking the keyboard, or on some platforms becoming the active window for a
    // moment, is no end of editing.
    if ((event->reason() == Qt::PopupFocusReason && isListVisible()) || QApplication::activeWindow() == m_list)
        return;
    // The list closes before the commit, because setValue, if called from a committed() handler,
    // shows nothing while the list is visible.
    hideList();
    // A committed() handler may delete the field, so it is checked before its members are used
    // again.
    QPointer<SuggestingTextField> self(this);
    endEditing();
    if (self && !hasFocus() && text() != m_value)
        showOwnerValue();
}

void SuggestingTextField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    takeFocusOnce();
}

void SuggestingTextField::takeFocusOnce()
{
    if (!m_focusesOnAppear || m_didTakeFocus || !window())
        return;
    m_didTakeFocus = true;
    setFocus(Qt::OtherFocusReason);
}

void SuggestingTextField::userEdited(const QString& text)
{
    m_editing = true;
    const QString before = m_typed;
    m_typed = text;
    updateMatches(text);
    // An empty text closes the list although it matches every suggestion; m_matches stays filled,
    // so Down can open the whole list.
    if (m_matches.isEmpty() || text.isEmpty())
        hideList();
    else
        showList(false);
    if (m_commitsWhileTyping) {
        QPointer<SuggestingTextField> self(this);
        Q_EMIT committed(text);
        if (!self)
            return;
    }
    // Complete only what was added at the end; deleting never brings a completion back.
    const bool added = text.size() > before.size() && text.startsWith(before, Qt::CaseInsensitive)
        && cursorPosition() == text.size();
    // Example: after "pa" was completed to "paris", typing r replaces the selected "ris" and gives
    // "par", which extends "pa" and is completed again. Backspace there only removes the
    // selection, leaving "pa", no longer than before, so nothing is added.
    if (!added)
        return;
    const std::optional<QString> completed = SuggestionRanking::completion(m_suggestions, text);
    if (!completed || completed->size() <= text.size())
        return;
    // setText emits no textEdited, so this does not come back into userEdited, and m_typed keeps
    // the text without the rest.
    setText(*completed);
    setSelection(int(text.size()), int(completed->size() - text.size()));
}

void SuggestingTextField::updateMatches(const QString& query)
{
    m_appliedSuggestions = m_suggestions;
    m_matches = SuggestionRanking::rank(m_suggestions, query);
    m_model->setStringList(m_matches);
}

void SuggestingTextField::showList(bool highlightEqualEntry)
{
    if (m_matches.isEmpty())
        return;
    const qsizetype equal = highlightEqualEntry ? SuggestionRanking::indexOf(m_matches, text()) : -1;
    // Highlighting what is typed already is no pick.
    m_list->setCurrentIndex(equal >= 0 ? m_model->index(int(equal)) : QModelIndex());
    if (equal < 0)
        m_list->clearSelection();
    // Three matches with 20-pixel rows and a frame width of 1 give 3 * 20 + 2 = 62 pixels; from
    // ten matches on the height stays at ten rows.
    const int rows = std::min<int>(visibleEntries, int(m_matches.size()));
    const int rowHeight = std::max(1, m_list->sizeHintForRow(0));
    const int frame = 2 * m_list->frameWidth();
    m_list->resize(width(), rows * rowHeight + frame);
    PopupPlacement::place(m_list, this, 0, PopupPlacement::Alignment::leading);
    if (!m_list->isVisible())
        m_list->show();
}

void SuggestingTextField::hideList()
{
    if (m_list->isVisible())
        m_list->hide();
}

void SuggestingTextField::moveTo(int entry)
{
    // Pressing Down on the last entry ends here, so it commits nothing again. The range check also
    // covers an empty list.
    if (entry < 0 || entry >= m_matches.size() || entry == currentEntry())
        return;
    const QModelIndex index = m_model->index(entry);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
    pickLater(m_matches.at(entry));
}

// Takes effect through a timer bound to the field, which is dropped if the field is destroyed
// first. The matches are not ranked again, so the arrows can go on through the same list.
void SuggestingTextField::pickLater(const QString& entry)
{
    // After the current event, so that the list has finished with it.
    QTimer::singleShot(0, this, [this, entry] {
        setText(entry);
        m_typed = entry;
        Q_EMIT committed(entry);
    });
}

void SuggestingTextField::endEditing()
{
    if (!m_editing)
        return;
    // Cleared before the signal, so a handler that moves the focus away causes no second commit.
    m_editing = false;
    Q_EMIT committed(text());
}

void SuggestingTextField::showOwnerValue()
{
    setText(m_value);
    m_typed = m_value;
    updateMatches(m_value);
}

} // namespace BranwickUI
