#pragma once

// The media-view browser's frame: the focused item shown large, with the notice for a file that
// cannot be shown, the arrow keys that step through the display list, Escape and Return that go
// back to the view the media view was entered from, and the shown item's context menu. The
// zoomable viewer itself plugs into this frame. Dragging the shown item carries its file out.
//
// Thread affinity: GUI thread only. Owned by its parent widget; the session outlives it.

#include "app/session/ItemRow.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace Trovella {

class CatalogueSession;
class ThumbnailLoader;

class ViewerTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int picturePixels = 1024;

    explicit ViewerTab(CatalogueSession& session, QWidget* parent = nullptr);

    // The notice's title and text while the shown item's file is missing, else empty.
    QString noticeTitle() const;
    QString noticeText() const;
    QString shownName() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void showPicture();

    CatalogueSession& m_session;
    ThumbnailLoader* m_loader = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_noticeTitle = nullptr;
    QLabel* m_noticeText = nullptr;
    std::optional<QPoint> m_pressPoint; // a left press that may become a drag out
};

} // namespace Trovella
