/*
 * Draws and runs one tile of a review, built once from a copy of the item. A click goes to the
 * session as a new selection and focus, and Remove goes to the session's item removal; the tile
 * doesn't change its own look on either. It connects to no session signal, so its owner has to
 * call updateSelection and updateLock after a change, and setThumbnail when a picture arrives.
 * m_thumbnail keeps the unscaled image, from which showThumbnail fits the picture again when the
 * width changes.
 */
#include "ReviewCopyCell.h"

#include "CellBadgeStrip.h"
#include "SymbolIcons.h"

#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ItemRemoval.h"
#include "app/session/SourceAccess.h"

#include "Branwick/MediaFormat.h"
#include "BranwickUI/ElidedLabel.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace Trovella {

namespace {

// The tag and label dots of one item.
class BadgeStrip : public QWidget {
public:
    // Tags and labels are copied here, so later edits to the item don't show. The label
    // definitions are read from the session at each paint, so a repaint picks up changed ones.
    BadgeStrip(CatalogueSession& session, const MediaItem& item, QWidget* parent)
        : QWidget(parent)
        , m_session(session)
        , m_tags(item.tags)
    {
        for (int label : item.labels) {
            // A label number becomes the bit at that position, so labels 1 and 3 give 2 + 8 = 10.
            // Numbers outside 1 to 15 are skipped: a higher bit wouldn't fit the 16-bit mask, and
            // bit 0 stays unused.
            if (label >= 1 && label <= 15)
                m_labels |= std::uint16_t(1u << label);
        }
        setFixedHeight(int(CellBadgeStrip::height));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        CellBadgeStrip::paint(painter, QRectF(rect()), m_tags, m_labels, m_session.labelDefinitions(), dark,
            palette().color(QPalette::WindowText));
    }

private:
    CatalogueSession& m_session;
    std::vector<Branwick::FinderTag> m_tags;
    std::uint16_t m_labels = 0;
};

// A small rounded badge, painted rather than styled: a style sheet on every cell's badge would
// cost a style of its own per cell.
class Pill : public QLabel {
public:
    Pill(const QString& text, QWidget* parent)
        : QLabel(text, parent)
    {
        QFont small = font();
        small.setPixelSize(10);
        setFont(small);
        setContentsMargins(5, 1, 5, 1);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The block ends this painter before QLabel opens its own, since a widget takes one
            // active painter at a time. The text then lies over the fill.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(128, 128, 128, 46));
            painter.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

// isOldest and the item's missing state are read once here; nothing in the tile updates them
// later.
ReviewCopyCell::ReviewCopyCell(
    CatalogueSession& session, const MediaItem& item, bool isOldest, std::function<void()> onPreview, QWidget* parent)
    : QFrame(parent)
    , m_session(session)
    , m_item(item)
    , m_onPreview(std::move(onPreview))
{
    setObjectName(QStringLiteral("ReviewCopyCell"));
    setAccessibleName(item.name);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    auto* thumbnailArea = new QWidget(this);
    thumbnailArea->setFixedHeight(thumbnailHeight);
    auto* pictureLayout = new QVBoxLayout(thumbnailArea);
    pictureLayout->setContentsMargins(8, 8, 8, 8);
    m_picture = new QLabel(thumbnailArea);
    m_picture->setAlignment(Qt::AlignCenter);
    // The picture follows the column's width rather than holding the cell at its own.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pictureLayout->addWidget(m_picture);
    // Not in the layout, so it lies over the lower left of the picture area, at 170 - 24 = 146,
    // without taking room from it. It is made after the picture and so stacks above it.
    m_missing = new QLabel(QStringLiteral("\u26A0"), thumbnailArea);
    m_missing->setToolTip(QStringLiteral("Original file not found \u2014 thumbnail and info remain browsable"));
    m_missing->setContentsMargins(4, 4, 4, 4);
    m_missing->move(0, thumbnailHeight - 24);
    m_missing->setVisible(item.isMissing);
    layout->addWidget(thumbnailArea);

    m_badges = new BadgeStrip(session, item, this);
    layout->addWidget(m_badges);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    // The lines give way to the column's width, which the card sets: shortened, whole in their tips.
    m_name = new BranwickUI::ElidedLabel(item.name, Qt::ElideMiddle, this);
    m_name->setToolTip(item.name);
    QFont nameFont = m_name->font();
    nameFont.setWeight(QFont::Medium);
    m_name->setFont(nameFont);
    nameRow->addWidget(m_name, 1);
    m_oldest = new Pill(QStringLiteral("oldest"), this);
    m_oldest->setToolTip(
        QStringLiteral("Imported file with the earliest creation date \u2014 a hint, nothing is preselected"));
    // A hidden badge takes no room in the row, which leaves the width to the name.
    m_oldest->setVisible(isOldest);
    nameRow->addWidget(m_oldest);
    layout->addLayout(nameRow);

    const QString folder = folderText(session.sourceAccess().fileURL(item));
    m_folder = new BranwickUI::ElidedLabel(folder, Qt::ElideLeft, this);
    m_folder->setToolTip(folder);
    m_folder->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_folder);
    const QString summary = summaryText(item);
    m_summary = new BranwickUI::ElidedLabel(summary, Qt::ElideRight, this);
    m_summary->setToolTip(summary);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_summary);

    m_remove = new QPushButton(QStringLiteral("Remove"), this);
    m_remove->setToolTip(QString::fromUtf8(removeHelp));
    connect(m_remove, &QPushButton::clicked, this, &ReviewCopyCell::remove);
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(m_remove);
    removeRow->addStretch();
    layout->addLayout(removeRow);

    // These calls use m_picture and m_remove, so they come last. The null image puts the kind's
    // symbol in place until a thumbnail is set.
    setThumbnail({});
    updateSelection();
    updateLock();
}

// A kind other than video or audio gets the photo symbol.
QString ReviewCopyCell::symbolName() const
{
    switch (m_item.kind) {
    case Branwick::MediaKind::video:
        return QStringLiteral("film");
    case Branwick::MediaKind::audio:
        return QStringLiteral("waveform");
    default:
        return QStringLiteral("photo");
    }
}

QPixmap ReviewCopyCell::kindPlaceholder(const QString& symbol, qreal ratio)
{
    // Greyed as the grid's placeholders are, at its full size: a theme's icon without that size
    // is drawn at its nearest one above, not left small.
    const QIcon icon = symbolIcon(symbol);
    const QSize side(placeholderSide, placeholderSide);
    // At ratio 2 this asks for 36 points, which is 72 device pixels. The check below compares
    // points with points, so the ratio doesn't upset it.
    QPixmap pixmap = icon.pixmap(side, ratio, QIcon::Disabled);
    if (pixmap.deviceIndependentSize().width() < placeholderSide) {
        // Twice the side makes the icon offer a larger size, which is then scaled down to device
        // pixels: 36 * 2 = 72 at ratio 2.
        pixmap = icon.pixmap(side * 2, ratio, QIcon::Disabled)
                     .scaled(side * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // Scaling counts in device pixels; the ratio makes those 72 measure 36 points.
        pixmap.setDevicePixelRatio(ratio);
    }
    return pixmap;
}

// Keeps the image as given, so a cell that grows scales from the full picture and not from a
// shrunken one.
void ReviewCopyCell::setThumbnail(const QImage& image)
{
    m_thumbnail = image;
    showThumbnail();
}

void ReviewCopyCell::showThumbnail()
{
    if (m_thumbnail.isNull()) {
        m_picture->setPixmap(kindPlaceholder(symbolName(), devicePixelRatioF()));
        return;
    }
    // 32 is the side margins of the cell and of the picture's layout, 8 each; 16 is the latter's
    // top and bottom. A width of 232 leaves 200 by 154, where a 4000 by 3000 image becomes 200 by
    // 150; a smaller image is enlarged to fit. maximumWidth caps a width() that no layout has set
    // yet, and the floor of 1 keeps a very narrow cell from asking for an empty size.
    const QSize room(std::max(1, std::min(width(), maximumWidth()) - 32), thumbnailHeight - 16);
    m_picture->setPixmap(QPixmap::fromImage(m_thumbnail.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ReviewCopyCell::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The picture area's height is fixed and the symbol's size doesn't depend on the cell, so a
    // new width matters just when there is a thumbnail.
    if (!m_thumbnail.isNull() && event->size().width() != event->oldSize().width())
        showThumbnail();
}

void ReviewCopyCell::updateSelection()
{
    const bool selected = m_session.selection().contains(m_item.id);
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    // A selection change that leaves this copy as it was costs no repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// Covers the button alone; the context menu asks for the lock itself when it opens.
void ReviewCopyCell::updateLock()
{
    m_remove->setEnabled(!m_session.isLocked());
}

QString ReviewCopyCell::summaryText(const MediaItem& item)
{
    // The % operator keeps the sign, so a rotation of -1 stays -1 until the second step makes it
    // 3; 5 gives 1. With 1 or 3 turns, a 4000 by 3000 item is listed as 3000 by 4000.
    const int turns = ((item.rotation % 4) + 4) % 4;
    const bool swapped = turns == 1 || turns == 3;
    QStringList parts;
    for (const std::optional<QString>& part :
        { Branwick::MediaFormat::dimensions(
              swapped ? item.pixelHeight : item.pixelWidth, swapped ? item.pixelWidth : item.pixelHeight),
            Branwick::MediaFormat::fileSize(item.fileSize), Branwick::MediaFormat::localDate(item.createdAt) }) {
        // A part without a value is left out along with its separator; with no parts the text is
        // empty.
        if (part)
            parts.append(*part);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ReviewCopyCell::folderText(const std::optional<QString>& filePath)
{
    if (!filePath)
        return QStringLiteral("\u2014");
    // Works on the path's text without asking the disk, so it doesn't need the file to exist:
    // "/photos/a.jpg" gives "/photos".
    return QFileInfo(*filePath).path();
}

// Replaces the session's whole selection with this copy. The highlight changes at the next
// updateSelection, not here.
void ReviewCopyCell::select()
{
    m_session.setSelection({ m_item.id });
    m_session.setFocusedItemID(m_item.id);
}

// Acts on this copy's id and not on the selection, so Remove on an unselected tile takes that
// tile's copy.
void ReviewCopyCell::remove()
{
    m_session.itemRemoval().removeFromCatalogue(ItemIDSet { m_item.id });
}

// Other buttons don't select. The base class ignores the press, which then goes on to the parent.
void ReviewCopyCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        select();
    QFrame::mousePressEvent(event);
}

void ReviewCopyCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Selecting first means the session has been given this copy as its focus before the preview
    // callback runs. The callback may be empty, and calling an empty one would throw.
    select();
    if (m_onPreview)
        m_onPreview();
}

// Opening the menu doesn't select the copy; both entries work on its id. The lock is read as the
// menu opens, and exec returns once it closes.
void ReviewCopyCell::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const ItemID id = m_item.id;
    menu.addAction(QStringLiteral("Show in File Manager"), this, [this, id] { m_session.dragOut().revealItem(id); });
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Remove from Catalogue"), this, &ReviewCopyCell::remove);
    remove->setEnabled(!m_session.isLocked());
    menu.exec(event->globalPos());
}

void ReviewCopyCell::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, dark ? 56 : 13));
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    if (m_selected) {
        const bool active = window() && window()->isActiveWindow();
        // A pen is centred on its path, so with a width of 3 the inset of 1.5 puts the ring's
        // outer edge on the cell's edge instead of clipping it. The colour turns to the inactive
        // one when the window loses activation, at the next paint.
        painter.setPen(QPen(palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
    QFrame::paintEvent(event);
}

} // namespace Trovella
