#pragma once

// The overlay a catalogue window shows while a foreign drag hovers over it: an accent border inset
// from the edges and, in the middle, what a drop would do ("Drop folders or media files to import",
// or "Catalogue is locked"). It takes no clicks or drags.
// Thread affinity: GUI thread only. A child of the widget it covers, which it follows in size.

#include <QWidget>

namespace Trovella {

class DropHighlight : public QWidget {
    Q_OBJECT
public:
    explicit DropHighlight(QWidget* covered);

    void setLocked(bool locked);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_locked = false;
};

} // namespace Trovella
