#pragma once

// The value editor of file-size rules: a number in a unit (bytes, KB, MB; decimal multipliers)
// over a value held in bytes. The unit is chosen from the value when the editor is made and then
// changes only through its menu; changing it keeps the number shown, so the byte count changes.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include <QWidget>

class QComboBox;

// Kept out of this header: moc cannot read the standard library headers they bring in.
namespace Branwick {
class QueryValue;
enum class FileSizeUnit;
} // namespace Branwick

namespace Trovella {

class DebouncedTextField;

class FileSizeField : public QWidget {
    Q_OBJECT
public:
    explicit FileSizeField(const Branwick::QueryValue& value, QWidget* parent = nullptr);

    Branwick::FileSizeUnit unit() const { return m_unit; }
    // The owner's value, as it holds it now.
    void setValue(const Branwick::QueryValue& value);
    // Chooses a unit as the menu does.
    void chooseUnit(Branwick::FileSizeUnit unit);
    DebouncedTextField* numberField() const { return m_number; }
    QComboBox* unitMenu() const { return m_units; }

Q_SIGNALS:
    // The value is to become this number of bytes.
    void valueEdited(double bytes);

private:
    void showValue();

    double m_bytes = 0; // the value's number; 0 for a value that is no number
    Branwick::FileSizeUnit m_unit;
    DebouncedTextField* m_number;
    QComboBox* m_units;
};

} // namespace Trovella
