/*
 * Edits the label list kept in one preference, with a row of widgets for each label. A row never
 * writes the preference itself: it hands a changed definition to its callback, which leads through
 * replaceDefinition and store to refresh, and refresh gives every row its definition again. The
 * editor keeps no copy of the list; definitions() reads the preference anew on each call, so the
 * rows show what was stored.
 */
#include "DefaultLabelsEditor.h"

#include "BadgeColors.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

namespace Trovella {

namespace {

// An index for which labelColor gives no colour is drawn in the muted placeholder colour, so there
// is always a dot to show.
QColor colourOf(int paletteIndex)
{
    return labelColor(paletteIndex).value_or(QApplication::palette().color(QPalette::PlaceholderText));
}

} // namespace

DefaultLabelRow::DefaultLabelRow(int index, Commit commit, QWidget* parent)
    : QWidget(parent)
    , m_index(index)
    , m_commit(std::move(commit))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* number = new QLabel(QString::number(index), this);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF() * 0.85);
    number->setFont(digits);
    number->setForegroundRole(QPalette::PlaceholderText);
    number->setFixedWidth(12);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(number);

    m_colour = new QToolButton(this);
    m_colour->setAutoRaise(true);
    m_colour->setPopupMode(QToolButton::InstantPopup);
    m_colour->setToolTip(QStringLiteral("Colour"));
    // No menu arrow: the swatch is the whole button.
    m_colour->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The menu starts empty and updateColourMenu fills it. The button must have it before the
    // first such call, at the end of this constructor.
    m_colour->setMenu(new QMenu(m_colour));
    layout->addWidget(m_colour);

    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Label %1").arg(index));
    layout->addWidget(m_name, 1);
    // Return, or leaving the field after a change.
    connect(m_name, &QLineEdit::editingFinished, this, &DefaultLabelRow::commitName);
    updateColourMenu();
}

void DefaultLabelRow::setDefinition(const LabelDefinition& definition)
{
    // An empty field counts as changed, so it is filled even when the incoming name equals the one
    // already held.
    const bool nameChanged = definition.name != m_definition.name || m_name->text().isEmpty();
    m_definition = definition;
    // A focused field keeps its text, so a refresh caused by another row or by a colour choice
    // doesn't overwrite typing. m_definition is updated all the same, and commitName compares
    // against that.
    if (nameChanged && !m_name->hasFocus())
        m_name->setText(definition.name);
    updateColourMenu();
}

// Qt can emit editingFinished on Return and again when focus leaves. The first commit comes back
// through setDefinition and updates m_definition, so the second call finds the name unchanged and
// writes nothing.
void DefaultLabelRow::commitName()
{
    const QString trimmed = m_name->text().trimmed();
    if (!trimmed.isEmpty() && trimmed != m_definition.name) {
        // After Return the field still has focus and setDefinition will skip it, so the trimmed
        // text has to be put in here: " Sky " becomes "Sky".
        m_name->setText(trimmed);
        m_commit({ trimmed, m_definition.paletteIndex });
        return;
    }
    m_name->setText(m_definition.name);
}

void DefaultLabelRow::updateColourMenu()
{
    m_colour->setIcon(dotIcon(colourOf(m_definition.paletteIndex), 12));
    QMenu* menu = m_colour->menu();
    // Rebuilt from nothing on each definition change, because the check mark sits in the icon of
    // the chosen entry. The entries carry the standard names, whatever the label itself is called
    // now.
    menu->clear();
    const std::vector<LabelDefinition>& standard = LabelDefinition::defaults();
    for (int index = 0; index < LabelDefinition::count; ++index) {
        const QColor colour = colourOf(index);
        QAction* item = menu->addAction(
            index == m_definition.paletteIndex ? checkedDotIcon(colour) : dotIcon(colour, 12), standard[index].name);
        // The stored name, not what is being typed.
        connect(item, &QAction::triggered, this, [this, index] { m_commit({ m_definition.name, index }); });
    }
}

DefaultLabelsEditor::DefaultLabelsEditor(QSettings& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    for (int number = 1; number <= LabelDefinition::count; ++number) {
        auto* row = new DefaultLabelRow(
            number, [this, number](const LabelDefinition& definition) { replaceDefinition(number, definition); }, this);
        m_rows.push_back(row);
        layout->addWidget(row);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->addStretch(1);
    m_reset = new QPushButton(QStringLiteral("Reset to Standard Colours"), this);
    QFont small = m_reset->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_reset->setFont(small);
    connect(m_reset, &QPushButton::clicked, this, &DefaultLabelsEditor::resetToStandard);
    buttons->addWidget(m_reset);
    layout->addLayout(buttons);
    // Must come after the rows and m_reset are made, since refresh uses both.
    refresh();
}

std::vector<LabelDefinition> DefaultLabelsEditor::definitions() const
{
    const QString stored = m_preferences.value(defaultLabelDefinitionsKey).toString();
    if (!stored.isEmpty()) {
        if (auto decoded = LabelDefinition::decodeList(stored))
            return *decoded;
    }
    return LabelDefinition::defaults();
}

void DefaultLabelsEditor::replaceDefinition(int number, const LabelDefinition& definition)
{
    if (number < 1 || number > LabelDefinition::count)
        return;
    // With nothing readable stored this starts from the standard set, so the first change to a
    // single label writes the whole list. Numbers count from 1 and the list from 0: label 3 is
    // list[2].
    std::vector<LabelDefinition> list = definitions();
    list[std::size_t(number - 1)] = definition;
    store(list);
}

void DefaultLabelsEditor::resetToStandard()
{
    store(LabelDefinition::defaults());
}

void DefaultLabelsEditor::store(const std::vector<LabelDefinition>& list)
{
    m_preferences.setValue(defaultLabelDefinitionsKey, LabelDefinition::encodeList(list));
    refresh();
}

// Rows and definitions are paired by position, so the list needs an entry for each row.
void DefaultLabelsEditor::refresh()
{
    const std::vector<LabelDefinition> list = definitions();
    for (std::size_t index = 0; index < m_rows.size(); ++index)
        m_rows[index]->setDefinition(list[index]);
    // Compares contents, so the button is also disabled when nothing is stored and the standard
    // set stands in.
    m_reset->setEnabled(list != LabelDefinition::defaults());
}

} // namespace Trovella
