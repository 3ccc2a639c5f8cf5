#pragma once

// A titled block of labelled lines in the info views: the title in small capitals, then one line
// per row, the label with a colon beside its selectable value. A value shows all of itself in the
// width the label leaves it, wrapping where it must; a label longer than a fair share of a narrow
// column is shortened, with the whole label as its tooltip. A section without rows shows its
// title alone.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include "app/session/ItemInfoRows.h"

#include <QWidget>

class QGridLayout;
class QLabel;

namespace BranwickUI {
class WrappedTextLabel;
}

namespace Trovella {

class InfoRowLabel;

// Not a Q_OBJECT: moc cannot read the value types this header holds.
class InfoSection : public QWidget {
public:
    explicit InfoSection(QWidget* parent = nullptr);
    InfoSection(const InfoRows& content, QWidget* parent = nullptr);

    void setContent(const InfoRows& content);
    // The fonts of a section's title and lines, for a section whose widget has the font base.
    static QList<QFont> fonts(const QFont& base);
    const InfoRows& content() const { return m_content; }

    // The lines shown, and their widgets and texts as drawn (for tests and the inspector's readers).
    int lineCount() const;
    BranwickUI::WrappedTextLabel* valueLabel(int line) const;
    QString shownLabel(int line) const;
    QString labelTip(int line) const;
    // The title, then each line's label and value.
    QStringList shownTexts() const;

private:
    InfoRowLabel* rowLabel(int line) const;

    InfoRows m_content;
    QLabel* m_title = nullptr;
    QGridLayout* m_grid = nullptr;
    int m_lines = 0; // label and value pairs in the grid
};

} // namespace Trovella
