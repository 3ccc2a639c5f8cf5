#pragma once

// A titled block of labelled lines in the info views: the title in small capitals, then one line
// per row, the label with a colon beside its selectable value. A section without rows shows its
// title alone.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include "app/session/ItemInfoRows.h"

#include <QWidget>

class QGridLayout;
class QLabel;

namespace Trovella {

// Not a Q_OBJECT: moc cannot read the value types this header holds.
class InfoSection : public QWidget {
public:
    explicit InfoSection(QWidget* parent = nullptr);
    InfoSection(const InfoRows& content, QWidget* parent = nullptr);

    void setContent(const InfoRows& content);
    // The fonts of a section's title and lines, for a section whose widget has the font base.
    static QList<QFont> fonts(const QFont& base);
    const InfoRows& content() const { return m_content; }

private:
    InfoRows m_content;
    QLabel* m_title = nullptr;
    QGridLayout* m_grid = nullptr;
    int m_lines = 0; // label and value pairs in the grid
};

} // namespace Trovella
