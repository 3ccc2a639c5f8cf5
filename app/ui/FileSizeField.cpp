/*
 * Holds a byte count and a unit, and shows the count as a number in that unit. Typed text is read
 * in the current unit and reported through valueEdited without touching m_bytes, which follows
 * when the owner calls setValue. A change of unit, by contrast, updates m_bytes itself before
 * reporting.
 */
#include "FileSizeField.h"

#include "DebouncedTextField.h"

#include "Branwick/MediaQuery.h"
#include "Branwick/RuleValueText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace Trovella {

using Branwick::FileSizeUnit;
using Branwick::QueryValue;

namespace {
double bytesOf(const QueryValue& value)
{
    const double* number = value.asNumber();
    return number ? *number : 0;
}
} // namespace

FileSizeField::FileSizeField(const Branwick::QueryValue& value, QWidget* parent)
    : QWidget(parent)
    , m_bytes(bytesOf(value))
    , m_unit(Branwick::initialFileSizeUnit(value))
{
    m_number = new DebouncedTextField(QStringLiteral("0"), Branwick::fileSizeText(value, m_unit), this);
    m_number->setMinimumWidth(70);
    m_number->setFixedWidth(70);
    m_units = new QComboBox(this);
    m_units->setAccessibleName(QStringLiteral("Unit"));
    for (FileSizeUnit unit : Branwick::allFileSizeUnits)
        m_units->addItem(Branwick::shortTitle(unit));
    // Menu rows and units are matched by position, the index being cast to and from FileSizeUnit,
    // so allFileSizeUnits must list the units in the order of their enum values, from 0.
    m_units->setCurrentIndex(int(m_unit));
    m_units->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_number);
    layout->addWidget(m_units);

    connect(m_number, &DebouncedTextField::committed, this, [this](const QString& text) {
        // Text that gives no size emits nothing, and the owner keeps its value.
        if (const std::optional<QueryValue> bytes = Branwick::fileSizeFromText(text, m_unit))
            Q_EMIT valueEdited(*bytes->asNumber());
    });
    connect(m_units, &QComboBox::activated, this, [this](int index) { chooseUnit(FileSizeUnit(index)); });
}

void FileSizeField::setValue(const Branwick::QueryValue& value)
{
    m_bytes = bytesOf(value);
    showValue();
}

void FileSizeField::chooseUnit(FileSizeUnit unit)
{
    // The old unit is needed to recover the number shown: 5,000 bytes in KB reads 5, and 5 kept in
    // MB makes 5,000,000 bytes.
    const FileSizeUnit old = m_unit;
    m_unit = unit;
    {
        const QSignalBlocker blocker(m_units);
        m_units->setCurrentIndex(int(unit));
    }
    // The number shown stays; the owner takes the new byte count.
    const std::optional<QueryValue> bytes = Branwick::fileSizeInNewUnit(QueryValue::number(m_bytes), old, unit);
    if (bytes)
        m_bytes = *bytes->asNumber();
    showValue();
    // Emitted last, so a handler that calls setValue finds the unit, the count and the text
    // already in step.
    if (bytes)
        Q_EMIT valueEdited(m_bytes);
}

void FileSizeField::showValue()
{
    m_number->setCommittedText(Branwick::fileSizeText(QueryValue::number(m_bytes), m_unit));
}

} // namespace Trovella
