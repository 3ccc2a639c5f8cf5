#pragma once

// A one-line label that shortens its text when space runs out, drawn in the palette's colour for
// its foreground role: in the middle by default, at the start for paths so their file names stay
// visible.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include <QString>
#include <QWidget>

namespace BranwickUI {

class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(QWidget* parent);
    ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode = Qt::ElideMiddle;
};

} // namespace BranwickUI
