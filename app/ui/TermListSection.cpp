/*
 * Shows one field's shared terms as rows under a header, with a control for adding more, and
 * reports what the user does through signals without changing the terms itself. State comes in
 * through setState(), which rebuilds the rows only if needed and then refreshes the header and the
 * add control from m_state. Two pieces of view state, m_adding and m_headerHovered, live beside it
 * and decide which controls are visible. A removal or an addition appears in the list only once
 * the owner answers the signal with a new state.
 */
#include "TermListSection.h"

#include "SymbolIcons.h"

#include "BranwickUI/ElidedLabel.h"
#include "BranwickUI/SuggestingTextField.h"

#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace Trovella {

namespace {

// Never goes below 6 points: a 9 point base made smaller by 6 gives 6, not 3. A base font sized in
// pixels reports -1 points and so also ends at 6.
QFont smallerFont(const QFont& base, double by)
{
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() - by));
    return font;
}

QString lowerTitle(TermField field)
{
    return title(field).toLower();
}

// One listed value: a diamond, the value, and a remove button that shows under the pointer.
class TermRow : public QWidget {
public:
    // The lock is taken once, at construction, so a change of it needs new rows; setState()
    // rebuilds them for that reason.
    TermRow(const QString& term, bool locked, std::function<void()> remove, QWidget* parent)
        : QWidget(parent)
        , m_locked(locked)
    {
        setObjectName(QStringLiteral("termRow"));
        setMinimumHeight(18);
        // Also the row's record of its term: listedTerms() and removeButton() read the tooltip
        // back, so it must stay the exact, unshortened value.
        setToolTip(term);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(3, 0, 0, 0);
        row->setSpacing(5);
        auto* diamond = new QLabel(QStringLiteral("\u25C6"), this);
        diamond->setFont(smallerFont(font(), 6));
        QPalette faint = diamond->palette();
        faint.setColor(QPalette::WindowText, faint.color(QPalette::PlaceholderText));
        diamond->setPalette(faint);
        // Shortened in the middle to the room the row has; the whole term is the row's tooltip.
        auto* text = new BranwickUI::ElidedLabel(term, Qt::ElideMiddle, this);
        text->setObjectName(QStringLiteral("term"));
        text->setFont(smallerFont(font(), 1.5));
        m_remove = new QToolButton(this);
        m_remove->setObjectName(QStringLiteral("remove"));
        m_remove->setAutoRaise(true);
        m_remove->setText(QStringLiteral("\u2296"));
        m_remove->setFixedSize(24, 18);
        m_remove->setToolTip(QStringLiteral("Remove \u201C%1\u201D").arg(term));
        connect(m_remove, &QToolButton::clicked, this, std::move(remove));
        row->addWidget(diamond);
        row->addWidget(text, 1);
        row->addWidget(m_remove);
        // Must come after m_remove is created and placed, since it hides the button and sets the
        // size policy that keeps its room.
        setHovered(false);
    }

    QToolButton* removeButton() const { return m_remove; }

    void setHovered(bool hovered)
    {
        m_hovered = hovered;
        // On a locked list the button still appears under the pointer, but disabled.
        m_remove->setEnabled(hovered && !m_locked);
        // Invisible but in place, so the row does not move.
        QSizePolicy policy = m_remove->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        m_remove->setSizePolicy(policy);
        m_remove->setVisible(hovered);
        update();
    }

protected:
    void enterEvent(QEnterEvent*) override { setHovered(true); }
    void leaveEvent(QEvent*) override { setHovered(false); }
    void paintEvent(QPaintEvent*) override
    {
        if (!m_hovered)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A faint tint of the text colour, so the highlight follows the palette, light or dark.
        QColor fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }

private:
    bool m_locked = false;
    bool m_hovered = false;
    QToolButton* m_remove = nullptr;
};

} // namespace

TermListSection::TermListSection(TermField field, QWidget* parent)
    : QWidget(parent)
    , m_field(field)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);

    m_header = new QWidget(this);
    // Makes Qt send hover events to the header as well, which eventFilter() handles alongside the
    // plain enter and leave.
    m_header->setAttribute(Qt::WA_Hover);
    m_header->installEventFilter(this);
    m_header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_header, &QWidget::customContextMenuRequested, this, &TermListSection::showHeaderMenu);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 4, 0, 0);
    header->setSpacing(4);
    auto* titleLabel = new QLabel(title(field), m_header);
    QFont titleFont = smallerFont(font(), 1.5);
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);
    QPalette secondary = titleLabel->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    titleLabel->setPalette(secondary);
    header->addWidget(titleLabel);
    header->addStretch(1);
    // Builds one header button and appends it to the header's layout, so the order of the calls is
    // the order on screen. The retained size keeps the header from shifting when refreshHeader()
    // hides the buttons.
    const auto headerButton = [&](const QString& symbol, const QString& name) {
        auto* button = new QToolButton(m_header);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(symbolIcon(symbol));
        button->setIconSize(QSize(13, 13));
        button->setFixedSize(18, 16);
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
        header->addWidget(button);
        return button;
    };
    m_copy = headerButton(QStringLiteral("doc.on.doc"), QStringLiteral("copy"));
    m_paste = headerButton(QStringLiteral("doc.on.clipboard"), QStringLiteral("paste"));
    // Connected signal to signal: the section does no copying or pasting itself, and the owner
    // acts on both.
    connect(m_copy, &QToolButton::clicked, this, &TermListSection::copyAll);
    connect(m_paste, &QToolButton::clicked, this, &TermListSection::pasteAll);
    column->addWidget(m_header);

    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(1);
    column->addLayout(m_rows);

    m_note = new QLabel(this);
    m_note->setFont(smallerFont(font(), 2.5));
    m_note->setContentsMargins(3, 0, 0, 0);
    m_note->setPalette(secondary);
    m_note->setToolTip(QStringLiteral("Only %1 shared by every selected item are listed. Removing one here removes it "
                                      "from all of them; anything else each item carries is left alone.")
                           .arg(lowerTitle(field)));
    column->addWidget(m_note);

    m_addButton = new QPushButton(QStringLiteral("Add %1\u2026").arg(singularTitle(field)), this);
    m_addButton->setFlat(true);
    m_addButton->setCursor(Qt::PointingHandCursor);
    QFont italic = smallerFont(font(), 1.5);
    italic.setItalic(true);
    m_addButton->setFont(italic);
    QPalette link = m_addButton->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    m_addButton->setPalette(link);
    m_addButton->setStyleSheet(QStringLiteral("text-align: left; padding-left: 2px;"));
    // The refresh shows the field and loads its suggestions before the focus moves there; the link
    // hides itself in the same step.
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        m_adding = true;
        refreshAddControl();
        m_addField->setFocus(Qt::OtherFocusReason);
    });
    column->addWidget(m_addButton);

    m_addField = new BranwickUI::SuggestingTextField(this);
    m_addField->setPlaceholderText(singularTitle(field));
    m_addField->setFixedHeight(21);
    m_addField->setFocusesOnAppear(true);
    connect(m_addField, &BranwickUI::SuggestingTextField::committed, this, &TermListSection::commitAdding);
    column->addWidget(m_addField);

    // Brings the widgets in line with the default state. All three read members created above, so
    // they have to stay at the end.
    rebuildRows();
    refreshHeader();
    refreshAddControl();
}

QStringList TermListSection::addedValues(const QString& text)
{
    QStringList values;
    // For "a, ,b," the split drops only the empty piece after the last comma; the blank one
    // between the commas is dropped after trimming, leaving "a" and "b".
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            values.push_back(trimmed);
    }
    return values;
}

void TermListSection::setState(const State& state)
{
    if (state == m_state)
        return;
    // Compared before m_state is overwritten. A change of only the paste count or the note leaves
    // the rows alone, so a row under the pointer keeps its highlight.
    const bool rowsChange = state.terms != m_state.terms || state.isLocked != m_state.isLocked;
    m_state = state;
    if (rowsChange)
        rebuildRows();
    refreshHeader();
    refreshAddControl();
}

// Leaves m_state and the rows as they are; new targets bring their terms through setState().
void TermListSection::resetViewState()
{
    m_adding = false;
    m_headerHovered = false;
    refreshHeader();
    refreshAddControl();
}

void TermListSection::rebuildRows()
{
    // Deleting a layout item does not delete its widget, so the widget goes first, while the item
    // can still name it.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& term : m_state.terms)
        m_rows->addWidget(new TermRow(
            term, m_state.isLocked, [this, term] { Q_EMIT remove(term); }, this));
}

void TermListSection::refreshHeader()
{
    // The note is hidden when every value is shared. Otherwise its text depends on whether any
    // shared term is listed above it.
    m_note->setVisible(m_state.hasUnshared);
    m_note->setText(m_state.terms.isEmpty() ? QStringLiteral("No shared %1").arg(lowerTitle(m_field))
                                            : QStringLiteral("Some items have others"));
    const QString lower = lowerTitle(m_field);
    m_copy->setVisible(m_headerHovered);
    m_paste->setVisible(m_headerHovered);
    m_copy->setEnabled(!m_state.terms.isEmpty());
    m_copy->setToolTip(m_state.terms.isEmpty()
            ? QStringLiteral("Nothing shared to copy")
            : QStringLiteral("Copy these %1 %2").arg(m_state.terms.size()).arg(lower));
    // Pasting needs both an unlocked list and something copied, whereas copying works on a locked
    // list too.
    m_paste->setEnabled(!m_state.isLocked && m_state.pasteCount > 0);
    // The plural follows the count: 1 gives "Add the 1 copied value to every selected item", 3
    // gives "Add the 3 copied values …".
    m_paste->setToolTip(m_state.pasteCount > 0 ? QStringLiteral("Add the %1 copied value%2 to every selected item")
                                                     .arg(m_state.pasteCount)
                                                     .arg(m_state.pasteCount == 1 ? QString() : QStringLiteral("s"))
                                               : QStringLiteral("Copy some %1 first").arg(lower));
}

void TermListSection::refreshAddControl()
{
    m_addField->setVisible(m_adding);
    // A lock that arrives during adding disables the open field but does not close it; the link
    // stays hidden in both cases.
    m_addField->setEnabled(!m_state.isLocked);
    m_addButton->setVisible(!m_adding && !m_state.isLocked);
    // Values already listed are not offered again.
    QStringList suggestions;
    // The source is asked only while adding; at other times the field is given an empty list.
    if (m_adding && m_suggestionSource) {
        for (const QString& suggestion : m_suggestionSource()) {
            if (!m_state.terms.contains(suggestion))
                suggestions.push_back(suggestion);
        }
    }
    m_addField->setSuggestions(suggestions);
}

void TermListSection::commitAdding(const QString& text)
{
    if (!m_adding)
        return;
    // Cleared before the field is emptied and hidden, so that a further commit raised by those
    // steps ends at the check above and adds nothing twice.
    m_adding = false;
    m_addField->setValue(QString());
    refreshAddControl();
    const QStringList values = addedValues(text);
    // Emitted last, when the add control is already closed, so a receiver may call setState() at
    // once. Text with only commas and blanks closes the field without a signal.
    if (!values.isEmpty())
        Q_EMIT add(values);
}

// Enter and hover events may both report the same move; the second changes nothing and returns
// early.
void TermListSection::setHeaderHovered(bool hovered)
{
    if (hovered == m_headerHovered)
        return;
    m_headerHovered = hovered;
    refreshHeader();
}

bool TermListSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter)
            setHeaderHovered(true);
        else if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
            setHeaderHovered(false);
    }
    // The events are only observed here and go on to the base class, so the header still handles
    // them itself.
    return QWidget::eventFilter(watched, event);
}

// showHeaderMenu() relies on the order: copy first, paste second.
QStringList TermListSection::headerMenuTitles() const
{
    QStringList titles;
    titles << QStringLiteral("Copy ") + title(m_field);
    titles << (m_state.pasteCount > 0 ? QStringLiteral("Paste %1 into %2").arg(m_state.pasteCount).arg(title(m_field))
                                      : QStringLiteral("Paste ") + title(m_field));
    return titles;
}

void TermListSection::showHeaderMenu(const QPoint& at)
{
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this function and deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList titles = headerMenuTitles();
    QAction* copy = menu->addAction(titles[0], this, &TermListSection::copyAll);
    copy->setEnabled(!m_state.terms.isEmpty());
    QAction* paste = menu->addAction(titles[1], this, &TermListSection::pasteAll);
    paste->setEnabled(!m_state.isLocked && m_state.pasteCount > 0);
    menu->popup(m_header->mapToGlobal(at));
}

QStringList TermListSection::listedTerms() const
{
    QStringList terms;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (QWidget* row = m_rows->itemAt(i)->widget())
            terms.push_back(row->toolTip());
    }
    return terms;
}

QToolButton* TermListSection::removeButton(const QString& term) const
{
    for (int i = 0; i < m_rows->count(); ++i) {
        // The cast holds because rebuildRows() is the only place that fills m_rows, and it adds
        // only TermRow widgets.
        auto* row = static_cast<TermRow*>(m_rows->itemAt(i)->widget());
        if (row && row->toolTip() == term)
            return row->removeButton();
    }
    // Null when the term is not listed.
    return nullptr;
}

} // namespace Trovella
