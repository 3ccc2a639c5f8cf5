#pragma once

// A plain progress bar with a stop button for the window's long work: the running job of the queue
// (import, rescan, scan) or a thumbnail regeneration. Hidden while neither runs; counts when a
// total is known, busy otherwise. Stop cancels the job and discards the queued ones, or stops the
// regeneration (finished thumbnails are kept).
// Thread affinity: GUI thread only. A child of its window; the session outlives it.

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace Trovella {

class CatalogueSession;

class JobProgressIndicator : public QWidget {
    Q_OBJECT
public:
    explicit JobProgressIndicator(CatalogueSession& session, QWidget* parent = nullptr);

    QProgressBar* bar() const { return m_bar; }
    QToolButton* stopButton() const { return m_stop; }
    QString text() const;

private:
    void refresh();
    void stop();

    CatalogueSession& m_session;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QToolButton* m_stop = nullptr;
};

} // namespace Trovella
