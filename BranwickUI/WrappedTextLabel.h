#pragma once

// A read-only text of several lines that always shows all of itself in the width it is given: it
// wraps at word boundaries, and a word longer than the width (a file name, a path) breaks
// wherever it must instead of being cut or widening its column. Its height follows its width, so
// layouts give it the lines it needs. The text can be selected with the mouse and copied
// (Ctrl+C or the context menu) as it is, without the breaks it is drawn with.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include <QString>
#include <QTextLayout>
#include <QWidget>

namespace BranwickUI {

class WrappedTextLabel : public QWidget {
public:
    explicit WrappedTextLabel(QWidget* parent = nullptr);
    WrappedTextLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // The selected part; empty when nothing is selected.
    QString selectedText() const;
    void selectAll();
    // Lines the text takes at a width.
    int lineCount(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Lays the text out at width, lines from the top; returns the height taken.
    int layOut(QTextLayout& layout, int width) const;
    int positionAt(QPointF point) const;
    void copySelection() const;

    QString m_text;
    int m_anchor = 0; // selection, in text positions
    int m_cursor = 0;
};

} // namespace BranwickUI
