#include "ViewerTab.h"

#include "FileDrag.h"

#include "app/session/BrowserState.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DragOut.h"
#include "app/session/ItemLibrary.h"
#include "app/session/SelectionModel.h"
#include "app/session/ThumbnailLoader.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace Trovella {

ViewerTab::ViewerTab(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("viewer"));
    setFocusPolicy(Qt::StrongFocus);
    m_loader = new ThumbnailLoader(this);
    m_loader->setPictureSize(picturePixels);
    m_loader->setProvider(session.thumbnails());
    m_picture = new QLabel(this);
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setMinimumSize(1, 1);
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_noticeTitle = new QLabel(QStringLiteral("File Missing"), this);
    QFont title = m_noticeTitle->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setBold(true);
    m_noticeTitle->setFont(title);
    m_noticeTitle->setAlignment(Qt::AlignCenter);
    m_noticeText = new QLabel(QStringLiteral("The original file can't be found at its catalogued location."), this);
    m_noticeText->setAlignment(Qt::AlignCenter);
    m_noticeText->setForegroundRole(QPalette::PlaceholderText);
    m_name = new QLabel(this);
    m_name->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_picture, 1);
    layout->addWidget(m_noticeTitle);
    layout->addWidget(m_noticeText);
    layout->addWidget(m_name);

    connect(&session, &CatalogueSession::focusedItemIDChanged, this, &ViewerTab::refresh);
    connect(&session, &CatalogueSession::itemsChanged, this, &ViewerTab::refresh);
    connect(&session, &CatalogueSession::thumbnailsChanged, this, [this] {
        m_loader->setProvider(m_session.thumbnails());
        refresh();
    });
    connect(m_loader, &ThumbnailLoader::imageArrived, this, [this] { showPicture(); });
    refresh();
}

QString ViewerTab::noticeTitle() const
{
    return m_noticeTitle->isVisibleTo(this) ? m_noticeTitle->text() : QString();
}

QString ViewerTab::noticeText() const
{
    return m_noticeText->isVisibleTo(this) ? m_noticeText->text() : QString();
}

QString ViewerTab::shownName() const
{
    return m_name->text();
}

void ViewerTab::refresh()
{
    const std::optional<ItemID> focus = m_session.focusedItemID();
    const ItemLibrary& library = m_session.library();
    const Row row = focus ? library.rowOf(*focus) : noRow;
    const bool missing = row != noRow && (library.flags()[row] & ItemFlag::missing);
    m_name->setText(row != noRow ? library.name(row) : QString());
    m_noticeTitle->setVisible(missing);
    m_noticeText->setVisible(missing);
    if (isVisible())
        m_loader->setWanted(row != noRow ? std::vector<ItemID> { *focus } : std::vector<ItemID> {});
    showPicture();
}

void ViewerTab::showPicture()
{
    const std::optional<ItemID> focus = m_session.focusedItemID();
    const QImage image = focus ? m_loader->image(*focus) : QImage();
    if (image.isNull()) {
        m_picture->clear();
        return;
    }
    m_picture->setPixmap(QPixmap::fromImage(image).scaled(
        m_picture->size() * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ViewerTab::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        m_session.selectionModel().moveFocus(
            event->key() == Qt::Key_Left ? FocusDirection::left : FocusDirection::right, 1, false);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_session.browser().leaveMediaView();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ViewerTab::contextMenuEvent(QContextMenuEvent* event)
{
    const std::optional<ItemID> focus = m_session.focusedItemID();
    if (!focus)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const ItemID id = *focus;
    // Only the shown item, whatever else is selected.
    menu->addAction(QStringLiteral("Show in File Manager"), this, [this, id] {
        ItemSelection shown = m_session.emptySelection();
        shown.insert(id);
        m_session.dragOut().revealInFinder(shown);
    });
    menu->popup(event->globalPos());
}

void ViewerTab::mousePressEvent(QMouseEvent* event)
{
    m_pressPoint.reset();
    if (event->button() == Qt::LeftButton && m_session.focusedItemID())
        m_pressPoint = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void ViewerTab::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressPoint || !event->buttons().testFlag(Qt::LeftButton)
        || (event->position().toPoint() - *m_pressPoint).manhattanLength() < QApplication::startDragDistance()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_pressPoint.reset();
    DragOut& out = m_session.dragOut();
    const std::optional<QUrl> url = out.focusedItemDragURL();
    if (!url)
        return; // refused: the reason is in dragRefusal
    auto* drag = new QDrag(this);
    drag->setMimeData(out.makeMimeData({ *url }));
    if (const QPixmap shown = m_picture->pixmap(); !shown.isNull())
        drag->setPixmap(shown.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    execFileDrag(*drag);
}

void ViewerTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    showPicture();
}

void ViewerTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus();
    refresh();
}

void ViewerTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_loader->setWanted({});
}

} // namespace Trovella
