/*
 * Builds one centred column of widgets once and then switches it between two states, opening and
 * empty. refresh() picks the state from the session alone; the constructor connects three session
 * signals to it and calls it once itself. title(), description() and showsSymbol() read the
 * widgets back, so they report what refresh() last set.
 */
#include "CataloguePlaceholder.h"

#include "SymbolIcons.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Trovella {

CataloguePlaceholder::CataloguePlaceholder(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    m_progress = new QProgressBar(this);
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(240);

    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignCenter);
    m_symbol->setPixmap(symbolIcon(Symbol::media, style()).pixmap(64, 64, QIcon::Disabled));

    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    m_title->setFont(titleFont);

    m_detail = new QLabel(this);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setForegroundRole(QPalette::PlaceholderText);

    m_addMedia = new QPushButton(QStringLiteral("Add Media Folder\u2026"), this);
    connect(m_addMedia, &QPushButton::clicked, this, [this] { m_session.importJobs().addMedia(); });

    auto* layout = new QVBoxLayout(this);
    // Equal stretches above and below keep the column vertically centred.
    layout->addStretch(1);
    layout->addWidget(m_progress, 0, Qt::AlignHCenter);
    layout->addWidget(m_symbol);
    layout->addWidget(m_title);
    layout->addWidget(m_detail);
    layout->addWidget(m_addMedia, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    connect(&m_session, &CatalogueSession::isOpeningChanged, this, &CataloguePlaceholder::refresh);
    connect(&m_session, &CatalogueSession::catalogueURLChanged, this, &CataloguePlaceholder::refresh);
    connect(&m_session, &CatalogueSession::jobStateChanged, this, &CataloguePlaceholder::refresh);
    // The signals report only changes, so the state at construction is fetched here.
    refresh();
}

CataloguePlaceholder::~CataloguePlaceholder() = default;

QString CataloguePlaceholder::title() const
{
    return m_title->text();
}

QString CataloguePlaceholder::description() const
{
    return m_detail->text();
}

bool CataloguePlaceholder::showsSymbol() const
{
    // isHidden() tells what refresh() asked for, even while the window itself isn't on screen;
    // isVisible() would be false then.
    return !m_symbol->isHidden() && !m_symbol->pixmap().isNull();
}

void CataloguePlaceholder::refresh()
{
    const bool opening = m_session.isOpening();
    m_progress->setVisible(opening);
    m_symbol->setVisible(!opening);
    m_addMedia->setVisible(!opening);
    // A locked catalogue is refused by the command itself.
    m_addMedia->setEnabled(!m_session.isImporting());
    if (opening) {
        // The name only becomes the session's once the package is open; say which one is coming.
        QString name = m_session.catalogueName();
        // cleanPath drops a trailing slash, which would leave the file name empty;
        // completeBaseName cuts only the last suffix: "/media/Trip.2020.trovella/" gives
        // "Trip.2020".
        if (!m_session.catalogueURL() && m_session.openingURL())
            name = QFileInfo(QDir::cleanPath(*m_session.openingURL())).completeBaseName();
        m_title->setText(QStringLiteral("Opening %1\u2026").arg(name));
        m_detail->clear();
        return;
    }
    // Both texts are set again each time, because the opening state replaced the title and cleared
    // the detail.
    m_title->setText(QStringLiteral("No Media"));
    m_detail->setText(QStringLiteral("Add a folder to catalogue the media it contains."));
}

} // namespace Trovella
