#include "JobProgressIndicator.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/ThumbnailMaintenance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace Trovella {

JobProgressIndicator::JobProgressIndicator(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    m_label = new QLabel(this);
    m_bar = new QProgressBar(this);
    m_bar->setFixedWidth(160);
    m_bar->setTextVisible(false);
    m_stop = new QToolButton(this);
    m_stop->setText(QStringLiteral("Stop"));
    connect(m_stop, &QToolButton::clicked, this, &JobProgressIndicator::stop);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(m_stop);
    connect(&m_session, &CatalogueSession::jobStateChanged, this, &JobProgressIndicator::refresh);
    connect(&m_session.thumbnailMaintenance(), &ThumbnailMaintenance::regenerationProgressChanged, this,
        &JobProgressIndicator::refresh);
    refresh();
}

QString JobProgressIndicator::text() const
{
    return m_label->text();
}

void JobProgressIndicator::refresh()
{
    const bool importing = m_session.isImporting();
    const bool regenerating = m_session.isRegenerating();
    setVisible(importing || regenerating);
    std::optional<ImportProgress> progress;
    if (importing) {
        progress = m_session.importProgress();
        m_label->setText(QStringLiteral("Importing"));
        m_stop->setToolTip(QStringLiteral("Stop importing (imported items are kept)"));
    } else if (regenerating) {
        progress = m_session.thumbnailMaintenance().regenerationProgress();
        m_label->setText(QStringLiteral("Regenerating thumbnails"));
        m_stop->setToolTip(QStringLiteral("Stop regenerating thumbnails (finished ones are kept)"));
    }
    if (progress && progress->total > 0) {
        m_bar->setRange(0, progress->total);
        m_bar->setValue(progress->processed);
        m_label->setText(m_label->text() + QStringLiteral(" %1 of %2").arg(progress->processed).arg(progress->total));
    } else {
        m_bar->setRange(0, 0);
    }
}

void JobProgressIndicator::stop()
{
    if (m_session.isImporting())
        m_session.importJobs().stop();
    else if (m_session.isRegenerating())
        m_session.thumbnailMaintenance().stopRegeneration();
}

} // namespace Trovella
