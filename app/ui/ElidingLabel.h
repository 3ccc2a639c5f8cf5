#pragma once

// A label that keeps one end of its text when it is too long: the start is dropped for paths, so
// the file names stay visible, the middle for names. Not a Q_OBJECT; GUI thread only.

#include <QLabel>
#include <QResizeEvent>

namespace Trovella {

class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
        : QLabel(parent)
        , m_text(text)
        , m_mode(mode)
    {
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_text, m_mode, width()));
    }

private:
    QString m_text;
    Qt::TextElideMode m_mode;
};

} // namespace Trovella
