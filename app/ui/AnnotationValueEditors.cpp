/*
 * Shows annotation values and reports the user's input by signal, leaving it to the owner to store
 * the input and send the result back through setValue() or setDate(). Text editing is a round
 * trip: a press emits beginEditing, the owner calls setEditing(true), and the text field is laid
 * over the painted value; a commit emits endEditing first and the new value after it. The date
 * editor swaps a button for a date field according to whether there is a date. The popover gathers
 * its ticked boxes and emits them together.
 */
#include "AnnotationValueEditors.h"

#include "BranwickUI/SuggestingTextField.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace Trovella {

namespace {

// The result has a floor of 7 points: 13 gives 11.5, while 8 would give 6.5 and gets 7. A font
// sized in pixels reports -1 and also ends at 7.
QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.5));
    return font;
}

} // namespace

// --- AnnotationValueEditor ---

AnnotationValueEditor::AnnotationValueEditor(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(21);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    m_field = new BranwickUI::SuggestingTextField(this);
    m_field->setFont(captionFont(font()));
    m_field->hide();
    connect(m_field, &BranwickUI::SuggestingTextField::committed, this, &AnnotationValueEditor::fieldCommitted);
    refreshShown();
}

// An open field keeps the text being typed: only the stored value changes, and fieldCommitted()
// later compares the typed text with that newer value.
void AnnotationValueEditor::setValue(const QString& value, bool isMixed)
{
    if (value == m_value && isMixed == m_isMixed)
        return;
    m_value = value;
    m_isMixed = isMixed;
    refreshShown();
}

// A closed editor ignores the call, since setEditing() reads the source afresh on opening. This
// spares the cost of building a vocabulary nobody is looking at.
void AnnotationValueEditor::suggestionsChanged()
{
    if (m_editing && m_suggestionSource)
        m_field->setSuggestions(m_suggestionSource());
}

// The flag changes before the field is shown or hidden. Hiding a focused field takes its focus
// away, and a commit raised by that finds m_editing false and is dropped.
void AnnotationValueEditor::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    m_editing = editing;
    if (editing) {
        m_field->setSuggestions(m_suggestionSource ? m_suggestionSource() : QStringList());
        m_field->setPlaceholderText(m_isMixed ? QStringLiteral("Multiple") : QString());
        m_field->setValue(m_isMixed ? QString() : m_value);
        m_field->setGeometry(rect());
        m_field->show();
        m_field->setFocus(Qt::MouseFocusReason);
    } else {
        m_field->hide();
    }
    update();
}

QString AnnotationValueEditor::shownText() const
{
    if (m_isMixed)
        return QStringLiteral("Multiple");
    return m_value.isEmpty() ? QStringLiteral("\u2014") : m_value;
}

// The tooltip carries the whole value, because paintEvent() may shorten it to the width available.
void AnnotationValueEditor::refreshShown()
{
    setToolTip(m_value.isEmpty() ? QStringLiteral("Click to add") : m_value);
    update();
}

// endEditing goes out first so that the owner can close the field before the edit runs; a second
// commit caused by the closing then stops at the m_editing test. With a value of "Paris", " Paris
// " emits no commit and an empty text commits none. On a mixed field any non-empty text is
// committed, even one equal to m_value, because not every target has it.
void AnnotationValueEditor::fieldCommitted(const QString& text)
{
    if (!m_editing)
        return;
    Q_EMIT endEditing();
    const QString trimmed = text.trimmed();
    // Leaving a mixed field empty keeps each target's own value.
    if (m_isMixed && trimmed.isEmpty())
        return;
    if (trimmed == m_value && !m_isMixed)
        return;
    Q_EMIT commit(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void AnnotationValueEditor::mousePressEvent(QMouseEvent* event)
{
    if (!m_editing && event->button() == Qt::LeftButton && isEnabled()) {
        Q_EMIT beginEditing();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AnnotationValueEditor::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void AnnotationValueEditor::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Nothing is painted while editing, as the field covers the whole widget.
void AnnotationValueEditor::paintEvent(QPaintEvent*)
{
    if (m_editing)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered && isEnabled()) {
        QColor fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    const QFont font = captionFont(this->font());
    painter.setFont(font);
    const bool faint = m_isMixed || m_value.isEmpty();
    painter.setPen(palette().color(faint ? QPalette::PlaceholderText : QPalette::Text));
    const QRect area = rect().adjusted(3, 0, -3, 0);
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(font).elidedText(shownText(), Qt::ElideMiddle, area.width()));
}

// --- EventDateEditor ---

EventDateEditor::EventDateEditor(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_add = new QPushButton(this);
    m_add->setFlat(true);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFont(captionFont(font()));
    // A link while it can be followed; dimmed like any control while the catalogue is locked.
    QPalette link = m_add->palette();
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
        link.setColor(group, QPalette::ButtonText, link.color(group, QPalette::Link));
    m_add->setPalette(link);
    m_dateField = new QDateEdit(this);
    // This must come before calendarWidget() is called below, which returns null while the popup
    // is off.
    m_dateField->setCalendarPopup(true);
    m_dateField->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
    m_dateField->setFont(captionFont(font()));
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setText(QStringLiteral("\u2715"));
    m_clear->setToolTip(QStringLiteral("Clear the event date"));
    row->addWidget(m_add);
    row->addWidget(m_dateField);
    row->addWidget(m_clear);
    row->addStretch(1);

    // The button commits today at once; the date field appears when the owner answers with
    // setDate().
    connect(m_add, &QPushButton::clicked, this, [this] { Q_EMIT commit(startOfDay(QDate::currentDate())); });
    connect(m_clear, &QToolButton::clicked, this, [this] { Q_EMIT commit(std::nullopt); });
    // Typing ends in editingFinished and a pick in the popup in clicked, so both are connected.
    // The flag drops signals raised by setDate() itself.
    const auto picked = [this] {
        if (!m_updating)
            Q_EMIT commit(startOfDay(m_dateField->date()));
    };
    connect(m_dateField, &QDateEdit::editingFinished, this, picked);
    connect(m_dateField->calendarWidget(), &QCalendarWidget::clicked, this, picked);
    setDate(std::nullopt, false);
}

void EventDateEditor::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        m_add->setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::changeEvent(event);
}

// QDate::startOfDay() gives the first moment that exists, also on a day whose midnight is skipped
// by a clock change. Milliseconds become seconds: at UTC+2, 2 January 1970 starts at 79,200,000
// ms, stored as 79200.0.
Branwick::Date EventDateEditor::startOfDay(const QDate& day)
{
    return Branwick::Date { double(day.startOfDay(QTimeZone::systemTimeZone()).toMSecsSinceEpoch()) / 1000 };
}

// Rounding matters at the edge of a day: 79199.9999999 becomes 79,200,000 ms and stays on 2
// January at UTC+2, where truncating would fall back to the 1st.
QDate EventDateEditor::dayOf(Branwick::Date date)
{
    return QDateTime::fromMSecsSinceEpoch(
        qint64(std::llround(date.secondsSince1970 * 1000)), QTimeZone::systemTimeZone())
        .date();
}

// Hiding a focused date field can raise editingFinished, so m_updating is set around the whole
// update; otherwise showing a value could commit one. The mixed flag affects only the button's
// text, which is visible when there is no date.
void EventDateEditor::setDate(const std::optional<Branwick::Date>& date, bool isMixed)
{
    m_updating = true;
    m_add->setVisible(!date);
    m_add->setText(isMixed ? QStringLiteral("Multiple \u2014 Set\u2026") : QStringLiteral("Add Date"));
    m_dateField->setVisible(date.has_value());
    m_clear->setVisible(date.has_value());
    if (date)
        m_dateField->setDate(dayOf(*date));
    m_updating = false;
}

// --- ClearAnnotationsPopover ---

ClearAnnotationsPopover::ClearAnnotationsPopover(QWidget* parent)
    : QFrame(parent, Qt::Popup)
{
    setFrameShape(QFrame::StyledPanel);
    // The popover deletes itself however it is closed, by a button or by a click outside, so a
    // pointer to it must not be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(240);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Clear Annotations"), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    column->addWidget(heading);
    const auto box = [&](const QString& text) {
        auto* check = new QCheckBox(text, this);
        // Ticked before the signal is connected: updateClearButton() uses m_clearButton, which is
        // still null while the boxes are being made.
        check->setChecked(true);
        connect(check, &QCheckBox::toggled, this, &ClearAnnotationsPopover::updateClearButton);
        column->addWidget(check);
        return check;
    };
    for (AnnotationField field : allAnnotationFields)
        m_fieldBoxes.emplace_back(field, box(Trovella::title(field)));
    m_eventDate = box(QStringLiteral("Event Date"));
    for (TermField field : allTermFields)
        m_termBoxes.emplace_back(field, box(Trovella::title(field)));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_clearButton = new QPushButton(QStringLiteral("Clear"), this);
    buttons->addWidget(cancel);
    buttons->addWidget(m_clearButton);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    // The choice is emitted before closing, while the boxes still exist to be read.
    connect(m_clearButton, &QPushButton::clicked, this, [this] {
        Q_EMIT clearRequested(fields(), clearsEventDate(), termFields());
        close();
    });
}

std::set<AnnotationField> ClearAnnotationsPopover::fields() const
{
    std::set<AnnotationField> chosen;
    for (const auto& [field, check] : m_fieldBoxes) {
        if (check->isChecked())
            chosen.insert(field);
    }
    return chosen;
}

bool ClearAnnotationsPopover::clearsEventDate() const
{
    return m_eventDate->isChecked();
}

std::set<TermField> ClearAnnotationsPopover::termFields() const
{
    std::set<TermField> chosen;
    for (const auto& [field, check] : m_termBoxes) {
        if (check->isChecked())
            chosen.insert(field);
    }
    return chosen;
}

// Matches the visible title exactly and returns null when no box has it.
QCheckBox* ClearAnnotationsPopover::checkBox(const QString& title) const
{
    for (QCheckBox* check : findChildren<QCheckBox*>()) {
        if (check->text() == title)
            return check;
    }
    return nullptr;
}

// With all boxes unticked the button is disabled, so an empty request cannot be sent by clicking
// it.
void ClearAnnotationsPopover::updateClearButton()
{
    m_clearButton->setEnabled(!fields().empty() || clearsEventDate() || !termFields().empty());
}

} // namespace Trovella
