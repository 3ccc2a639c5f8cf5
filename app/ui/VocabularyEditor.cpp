/*
 * Lists one field's values as rows and lets the user rename or delete them through the session. A
 * single rename field serves the whole list: beginEditing() records the value and its draft, and
 * rebuildRows() places the field in the matching row. Return, loss of focus and a press elsewhere
 * end in commitEditing(), while Escape, hiding and a change of field end in cancelEditing(). The
 * recorded value marks an edit as open, so both clear it before they rebuild. Changes reported by
 * the session come back as one queued rebuild.
 */
#include "VocabularyEditor.h"

#include "SymbolIcons.h"

#include "app/session/Asker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/TextOrder.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Trovella {

namespace {

// A font 1.5 points smaller than the base but never under 7: 10 gives 8.5, and 8 gives 7 instead
// of 6.5. A base sized in pixels reports -1 points and so also gives 7.
QFont vocabularyCaption(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.5));
    return font;
}

// One value: its name (or the rename field), its count and its delete button.
class VocabularyRow : public QWidget {
public:
    VocabularyRow(
        const Vocabularies::Entry& entry, std::function<void()> rename, std::function<void()> remove, QWidget* parent)
        : QWidget(parent)
        , m_rename(std::move(rename))
        , m_remove(std::move(remove))
    {
        setObjectName(QStringLiteral("vocabularyRow"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 10, 5);
        row->setSpacing(8);
        m_name = new QLabel(this);
        m_name->setObjectName(QStringLiteral("value"));
        // Only the label is shortened, to 320 pixels with the middle cut out. The row's callbacks
        // carry the full value, so the shown text must not be used to identify it.
        m_name->setText(QFontMetrics(m_name->font()).elidedText(entry.value, Qt::ElideMiddle, 320));
        m_name->setToolTip(QStringLiteral("Double-click to rename"));
        row->addWidget(m_name);
        row->addStretch(1);
        auto* count = new QLabel(QString::number(entry.count), this);
        count->setObjectName(QStringLiteral("count"));
        QFont digits = vocabularyCaption(font());
        digits.setStyleHint(QFont::Monospace);
        count->setFont(digits);
        QPalette secondary = count->palette();
        secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
        count->setPalette(secondary);
        row->addWidget(count);
        m_trash = new QToolButton(this);
        m_trash->setObjectName(QStringLiteral("delete"));
        m_trash->setAutoRaise(true);
        m_trash->setIcon(symbolIcon(QStringLiteral("trash")));
        m_trash->setToolTip(QStringLiteral("Delete \u201C%1\u201D from every image").arg(entry.value));
        connect(m_trash, &QToolButton::clicked, this, [this] { m_remove(); });
        row->addWidget(m_trash);
    }

    // Puts the rename field in the name's place.
    void showField(QLineEdit* field)
    {
        static_cast<QHBoxLayout*>(layout())->replaceWidget(m_name, field);
        // Out of the layout the label is still a child of the row, so it would stay painted at its
        // old place if it were not hidden.
        m_name->hide();
        field->show();
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent*) override { m_rename(); }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Rename\u2026"), this, [this] { m_rename(); });
        menu.addAction(QStringLiteral("Delete Everywhere\u2026"), this, [this] { m_remove(); });
        menu.exec(event->globalPos());
    }

private:
    std::function<void()> m_rename;
    std::function<void()> m_remove;
    QLabel* m_name = nullptr;
    QToolButton* m_trash = nullptr;
};

} // namespace

VocabularyEditor::VocabularyEditor(CatalogueSession& session, Asker& asker, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_asker(asker)
{
    setObjectName(QStringLiteral("vocabularyEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_fieldPicker = new QComboBox(this);
    m_fieldPicker->setObjectName(QStringLiteral("field"));
    m_fieldPicker->setAccessibleName(QStringLiteral("Field"));
    // Added in the order of allCases(), because field() uses the picker's index to look the field
    // up there.
    for (const VocabularyField& field : VocabularyField::allCases())
        m_fieldPicker->addItem(field.title());
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setMaximumWidth(200);
    header->addWidget(m_fieldPicker);
    header->addWidget(m_filter);
    header->addStretch(1);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::StyledPanel);
    m_list = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("emptyCaption"));
    m_empty->setFont(vocabularyCaption(font()));
    m_empty->setContentsMargins(0, 6, 0, 6);
    column->addWidget(m_empty);
    auto* note
        = new QLabel(QStringLiteral("Renaming a value here changes it on every image that carries it and in every "
                                    "smart album that matches on it. Renaming onto a value that already exists "
                                    "merges the two."),
            this);
    note->setWordWrap(true);
    note->setFont(vocabularyCaption(font()));
    QPalette secondary = note->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    note->setPalette(secondary);
    m_empty->setPalette(secondary);
    column->addWidget(note);

    m_renameField = new QLineEdit(this);
    m_renameField->setObjectName(QStringLiteral("rename"));
    m_renameField->hide();
    m_renameField->installEventFilter(this);
    // textEdited reports typing only, not setText(), so filling the field in rebuildRows() does
    // not write to the draft.
    connect(m_renameField, &QLineEdit::textEdited, this, [this](const QString& text) { m_draft = text; });
    connect(m_renameField, &QLineEdit::returnPressed, this, &VocabularyEditor::commitEditing);

    // Connected after the picker is filled: adding the first item already changes the index, at a
    // time when the list and the rename field do not exist yet. An edit still open is cancelled,
    // not committed, because field() already answers with the new field and the old value belongs
    // to the previous one.
    connect(m_fieldPicker, &QComboBox::currentIndexChanged, this, [this] {
        cancelEditing();
        rebuildRows();
    });
    connect(m_filter, &QLineEdit::textChanged, this, &VocabularyEditor::rebuildRows);
    // Several changes within one turn of the event loop give a single rebuild. The flag is cleared
    // before rebuilding, so a change that arrives during the rebuild can queue another.
    const auto queueRebuild = [this] {
        if (m_rebuildQueued)
            return;
        m_rebuildQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_rebuildQueued = false;
            rebuildRows();
        });
    };
    connect(&session, &CatalogueSession::annotationsChanged, this, queueRebuild);
    connect(&session, &CatalogueSession::termsChanged, this, queueRebuild);
    connect(&session, &CatalogueSession::isLockedChanged, this, [this] { setEnabled(!m_session.isLocked()); });
    setEnabled(!session.isLocked());
    rebuildRows();
}

VocabularyField VocabularyEditor::field() const
{
    // A picker with no current item has index -1, which is read as the first field.
    return VocabularyField::allCases()[std::size_t(std::max(0, m_fieldPicker->currentIndex()))];
}

std::vector<Vocabularies::Entry> VocabularyEditor::rows() const
{
    std::vector<Vocabularies::Entry> entries = m_session.vocabularies().vocabularyEntries(field());
    QString filter = m_filter->text();
    // Spaces and tabs only: the filter keeps line breaks.
    while (!filter.isEmpty() && (filter.front() == QLatin1Char(' ') || filter.front() == QLatin1Char('\t')))
        filter.remove(0, 1);
    while (!filter.isEmpty() && (filter.back() == QLatin1Char(' ') || filter.back() == QLatin1Char('\t')))
        filter.chop(1);
    if (!filter.isEmpty())
        std::erase_if(
            entries, [&](const Vocabularies::Entry& e) { return !TextOrder::containsIgnoringCase(e.value, filter); });
    return entries;
}

QString VocabularyEditor::emptyText() const
{
    if (!rows().empty())
        return {};
    if (!m_filter->text().isEmpty())
        return QStringLiteral("No match.");
    return QStringLiteral("No %1 in this catalogue yet.").arg(field().title().toLower());
}

void VocabularyEditor::rebuildRows()
{
    // The rename field is kept aside while the rows go.
    m_renameField->hide();
    // A row deletes its children, so the field must belong to the editor before the rows are
    // deleted, or m_renameField would point at a destroyed widget.
    m_renameField->setParent(this);
    // takeAt() hands over the layout item but not its widget, so both are deleted. The stretch at
    // the end has no widget, and deleting its null pointer does nothing.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<Vocabularies::Entry> entries = rows();
    for (const Vocabularies::Entry& entry : entries) {
        auto* row = new VocabularyRow(
            entry, [this, value = entry.value] { beginEditing(value); },
            [this, value = entry.value, count = entry.count] { confirmDeleteEverywhere(value, count); }, m_list);
        m_rows->addWidget(row);
        // With no edit open the optional is empty and equals no value. When the filter leaves out
        // the value being renamed, no row takes the field and it stays hidden.
        if (m_editValue == entry.value) {
            m_renameField->setParent(row);
            m_renameField->setText(m_draft);
            row->showField(m_renameField);
        }
        auto* divider = new QFrame(m_list);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
        m_rows->addWidget(divider);
    }
    m_rows->addStretch(1);
    m_empty->setText(emptyText());
    m_empty->setVisible(entries.empty());
    // The scroll area holds the list inside its viewport, so two steps up from the list is the
    // scroll area itself. It is hidden when empty to leave only the caption.
    m_list->parentWidget()->parentWidget()->setVisible(!entries.empty());
}

// --- Rename ---

void VocabularyEditor::beginEditing(const QString& value)
{
    if (m_session.isLocked())
        return;
    if (m_editValue && *m_editValue != value)
        commitEditing();
    m_draft = value;
    m_editValue = value;
    // Cleared before the rebuild, which hides the field and moves it to another row. If the field
    // had the focus, that loss would otherwise reach focusChanged() and commit the edit that is
    // just starting.
    m_hasTakenFocus = false;
    rebuildRows();
    // Presses on other widgets never reach the rename field's own filter, so the whole application
    // is watched, but only while an edit is open; commitEditing() and cancelEditing() take the
    // filter off again.
    qApp->installEventFilter(this);
    // Once the field is in the window.
    QTimer::singleShot(0, this, [this] {
        // The edit may have ended before this runs, or the filter may have left the field without
        // a row.
        if (m_editValue && m_renameField->isVisible()) {
            m_renameField->setFocus(Qt::OtherFocusReason);
            m_renameField->selectAll();
        }
    });
}

void VocabularyEditor::commitEditing()
{
    if (!m_editValue)
        return;
    const QString old = *m_editValue;
    const QString renamed = m_draft.trimmed();
    // The edit is closed before anything else happens. The rebuild hides the field and the merge
    // question can take the focus, and each can call this method again through focusChanged(); the
    // second call then finds no value and returns.
    m_editValue.reset();
    m_draft.clear();
    qApp->removeEventFilter(this);
    rebuildRows();
    if (renamed.isEmpty() || renamed == old)
        return;
    // Searches the field's whole vocabulary and not rows(), so a target that the filter hides
    // still brings up the merge question. The comparison is exact: renaming "sea" to "Sea" asks
    // nothing unless "Sea" is already a value.
    const std::vector<Vocabularies::Entry> entries = m_session.vocabularies().vocabularyEntries(field());
    const auto existing = std::find_if(
        entries.begin(), entries.end(), [&](const Vocabularies::Entry& e) { return e.value == renamed; });
    if (existing != entries.end() && !confirmMerge(old, usageCount(old), renamed, existing->count))
        return;
    m_session.vocabularies().renameVocabularyValue(field(), old, renamed);
}

void VocabularyEditor::cancelEditing()
{
    if (!m_editValue)
        return;
    m_editValue.reset();
    m_draft.clear();
    qApp->removeEventFilter(this);
    rebuildRows();
}

// A loss of focus counts only after the field has had it, since the focus is given later than the
// field is shown. Without the flag, an early focus-out would end the edit before any typing.
void VocabularyEditor::focusChanged(bool focused)
{
    if (focused)
        m_hasTakenFocus = true;
    else if (m_hasTakenFocus)
        commitEditing();
}

// Counts from the unfiltered vocabulary, and gives 0 for a value that is not in it.
int VocabularyEditor::usageCount(const QString& value) const
{
    for (const Vocabularies::Entry& entry : m_session.vocabularies().vocabularyEntries(field())) {
        if (entry.value == value)
            return entry.count;
    }
    return 0;
}

QString VocabularyEditor::countPhrase(int count)
{
    return count == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(count);
}

bool VocabularyEditor::confirmMerge(const QString& old, int oldCount, const QString& existing, int existingCount)
{
    Question question;
    // All the texts go into one arg() call, which fills the places in a single pass, so a value
    // that itself contains "%1" is left as it is. With counts 3 and 5 the text begins "3 images
    // carrying" and ends "joining the 5 images that already do."
    question.message = QStringLiteral("Merge \u201C%1\u201D into \u201C%2\u201D?").arg(old, existing);
    question.informativeText = QStringLiteral(
        "%1 carrying \u201C%2\u201D will carry \u201C%3\u201D instead, joining the %4 that already do.")
                                   .arg(countPhrase(oldCount), old, existing, countPhrase(existingCount));
    question.buttons = { QStringLiteral("Merge"), QStringLiteral("Cancel") };
    // Zero stands for the first button in the list above, so Merge must stay first; any other
    // answer leaves both values alone.
    return m_asker.ask(question) == 0;
}

void VocabularyEditor::confirmDeleteEverywhere(const QString& value, int count)
{
    if (m_session.isLocked())
        return;
    cancelEditing();
    Question question;
    question.message = QStringLiteral("Delete \u201C%1\u201D from every image?").arg(value);
    question.informativeText = countPhrase(count)
        + QStringLiteral(
            " will lose it. Smart albums matching on it keep their rule and simply stop matching. This can "
            "be undone.");
    question.buttons = { QStringLiteral("Delete"), QStringLiteral("Cancel") };
    if (m_asker.ask(question) == 0)
        m_session.vocabularies().deleteVocabularyValueEverywhere(field(), value);
}

bool VocabularyEditor::eventFilter(QObject* watched, QEvent* event)
{
    // During an edit the field's events also pass through the application-wide filter, so one
    // focus event can be handled twice. The second commit finds no open edit and does nothing.
    // Escape is consumed here so that it does not also act on the window around the editor.
    if (watched == m_renameField) {
        if (event->type() == QEvent::FocusIn)
            focusChanged(true);
        else if (event->type() == QEvent::FocusOut)
            focusChanged(false);
        else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            cancelEditing();
            return true;
        }
        return false;
    }
    // A press anywhere but on the rename field (with 3 points to spare) commits the rename; the
    // press goes on to its target.
    if (m_editValue && (event->type() == QEvent::MouseButtonPress) && m_renameField->isVisible()) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // Compared in screen coordinates, because the press may belong to any widget. A field 100
        // by 20 at (50, 50) covers x 50 to 149 and, widened, 47 to 152: a press at x 47 keeps the
        // edit, one at 46 ends it.
        const QRect field(m_renameField->mapToGlobal(QPoint(0, 0)), m_renameField->size());
        // Left to the next turn of the event loop, because committing deletes the rows and the
        // press may be on its way to one of them. A press seen first by the window and then by a
        // widget queues two commits, of which the second does nothing.
        if (!field.adjusted(-3, -3, 3, 3).contains(press->globalPosition().toPoint()))
            QTimer::singleShot(0, this, &VocabularyEditor::commitEditing);
    }
    return false;
}

void VocabularyEditor::hideEvent(QHideEvent* event)
{
    // An edit still open when the editor is hidden is dropped without a question, and the
    // application-wide filter goes with it.
    cancelEditing();
    QWidget::hideEvent(event);
}

} // namespace Trovella
