#pragma once

// The tile of one copy in the duplicates and similar-images reviews: its thumbnail (or the kind's
// symbol), the missing-file badge, the tag and label strip, the name with the "oldest" hint, the
// folder, a summary line, and Remove. A click selects and focuses the copy alone; a double click
// also runs the card's preview action. Nothing is ever preselected for removal.
//
// Thread affinity: GUI thread only. Owned by its group card; the session outlives it.

#include "app/model/MediaItem.h"

#include <QFrame>
#include <QImage>
#include <QPixmap>

#include <functional>
#include <optional>

class QLabel;

namespace BranwickUI {
class ElidedLabel;
}
class QPushButton;

namespace Trovella {

class CatalogueSession;

// Not a Q_OBJECT: moc cannot read the value types this header holds.
class ReviewCopyCell : public QFrame {
public:
    static constexpr int thumbnailHeight = 170;
    static constexpr const char* removeHelp
        = "Remove this copy from the catalogue \u2014 the file on disk is untouched, and Undo brings it back";

    ReviewCopyCell(CatalogueSession& session, const MediaItem& item, bool isOldest, std::function<void()> onPreview,
        QWidget* parent = nullptr);

    const MediaItem& item() const { return m_item; }
    // A null image shows the kind's symbol.
    void setThumbnail(const QImage& image);
    void updateSelection();
    void updateLock();

    // Pixel size as shown (turned by odd quarter turns), file size, creation date, joined by " · ".
    static QString summaryText(const MediaItem& item);
    // The folder holding the file, "—" when the item has no file path.
    static QString folderText(const std::optional<QString>& filePath);

    BranwickUI::ElidedLabel* nameLabel() const { return m_name; }
    QLabel* oldestBadge() const { return m_oldest; }
    BranwickUI::ElidedLabel* folderLabel() const { return m_folder; }
    BranwickUI::ElidedLabel* summaryLabel() const { return m_summary; }
    QLabel* missingBadge() const { return m_missing; }
    QLabel* pictureLabel() const { return m_picture; }
    QPushButton* removeButton() const { return m_remove; }
    QString symbolName() const;
    // The kind's symbol shown while the copy has no thumbnail: placeholderSide points, greyed.
    static constexpr int placeholderSide = 36;
    static QPixmap kindPlaceholder(const QString& symbol, qreal ratio);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void select();
    // The thumbnail fitted to the cell's width as it stands.
    void showThumbnail();
    void remove();

    CatalogueSession& m_session;
    MediaItem m_item;
    std::function<void()> m_onPreview;
    QLabel* m_picture = nullptr;
    QImage m_thumbnail;
    QLabel* m_missing = nullptr;
    QWidget* m_badges = nullptr;
    BranwickUI::ElidedLabel* m_name = nullptr;
    QLabel* m_oldest = nullptr;
    BranwickUI::ElidedLabel* m_folder = nullptr;
    BranwickUI::ElidedLabel* m_summary = nullptr;
    QPushButton* m_remove = nullptr;
    bool m_selected = false;
};

} // namespace Trovella
