#pragma once

// The "Duplicate Preview" and "Similar Preview" windows: one copy of a review's group large, with
// its information beside it, step buttons and the arrow keys to walk the group, a zoom slider for
// images, Remove, and Ctrl+Z / Ctrl+Shift+Z for undo and redo. The window only reads the session's
// preview target and live groups; the session moves the target, and closes the window when its
// group is gone.
//
// Thread affinity: GUI thread only. The presenter is held by the session's review state; the
// window it owns goes when the presenter goes. Every action holds the session weakly.

#include "app/session/ScanReviews.h"

#include "Branwick/ViewerImage.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <stop_token>

class QLabel;
class QSettings;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace Branwick {
class ZoomController;
}
namespace BranwickUI {
class ZoomSliderView;
class ZoomableImageView;
} // namespace BranwickUI

namespace Trovella {

class CatalogueSession;
class ItemInfoView;
class PreviewFallback;
class ThumbnailLoader;

// Not a Q_OBJECT: moc cannot read the value types this header holds.
class ReviewPreviewWindow : public QWidget {
public:
    ReviewPreviewWindow(CatalogueSession& session, ScanKind kind, QSettings* preferences, QWidget* parent = nullptr);
    ~ReviewPreviewWindow() override;

    // Runs when the user closes the window; not when the session closes it.
    void setOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }
    // Orders the window out without running the closed action.
    void closeQuietly();
    // Placed over the catalogue window (inset by 8 % and 6 % of its size, at least 40 and 30
    // points), or centred on the screen without one.
    void placeOver(QWidget* catalogueWindow);

    QLabel* nameLabel() const { return m_name; }
    QLabel* positionLabel() const { return m_position; }
    QPushButton* removeButton() const { return m_remove; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    BranwickUI::ZoomSliderView* zoomSlider() const { return m_zoomSlider; }
    ItemInfoView* infoView() const { return m_info; }
    // The information column, which scrolls vertically.
    QScrollArea* infoScroll() const { return m_infoScroll; }
    // Whether the full picture (not the thumbnail or the symbol) is shown.
    bool showsPicture() const;
    // The size the thumbnail or symbol is drawn at while one is shown in place of the picture, and
    // the area a thumbnail is fitted into.
    QSize shownFallbackSize() const;
    QRect fallbackArea() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void load();
    void placeStepButtons();
    void step(int offset);
    void showFallback();

    QPointer<CatalogueSession> m_session;
    ScanKind m_kind;
    std::function<void()> m_onClosed;
    bool m_closingQuietly = false;
    QScrollArea* m_infoScroll = nullptr;
    ItemInfoView* m_info = nullptr;
    QWidget* m_viewer = nullptr;
    QStackedWidget* m_picture = nullptr;
    BranwickUI::ZoomableImageView* m_imageView = nullptr;
    PreviewFallback* m_fallback = nullptr;
    QWidget* m_bar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_position = nullptr;
    BranwickUI::ZoomSliderView* m_zoomSlider = nullptr;
    QPushButton* m_remove = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    Branwick::ZoomController* m_zoom = nullptr;
    ThumbnailLoader* m_thumbnails = nullptr;
    std::optional<ItemID> m_fallbackID;
    QString m_loadKey;
    std::shared_ptr<std::stop_source> m_loading;
};

// The session's handle on one preview window.
class ReviewPreviewPresenter : public PreviewWindowHandle {
public:
    ReviewPreviewPresenter(CatalogueSession& session, ScanKind kind, QSettings* preferences, QWidget* catalogueWindow,
        std::function<void()> onClosed);
    ~ReviewPreviewPresenter() override;
    void bringToFront() override;
    void close() override;
    ReviewPreviewWindow* window() const { return m_window; }

private:
    QPointer<ReviewPreviewWindow> m_window;
};

} // namespace Trovella
