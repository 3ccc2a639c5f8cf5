#pragma once

// The pieces the settings tabs are made of: a segmented picker (a row of joined buttons, one of
// them chosen), a caption in the small secondary style under the control it explains, and a
// titled section. Thread affinity: GUI thread only; owned by their parent widget.

#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace Trovella {

class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int currentIndex() const;
    // Chooses the segment without announcing it.
    void setCurrentIndex(int index);
    int count() const;
    // The segment's button, as the user clicks it.
    QWidget* segment(int index) const;

Q_SIGNALS:
    // The user chose another segment (not the chosen one, not setCurrentIndex).
    void chosen(int index);

private:
    QButtonGroup* m_group;
    int m_current = -1;
};

QLabel* settingsCaption(const QString& text, QWidget* parent);
// A titled group (no title for an empty one) with a vertical layout for its rows.
QGroupBox* settingsSection(const QString& title, QWidget* parent, QVBoxLayout** layout);

} // namespace Trovella
