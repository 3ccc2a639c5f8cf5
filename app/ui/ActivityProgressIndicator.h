#pragma once

// The toolbar's indicator of one long job of the window (the job queue, a thumbnail regeneration,
// an export): a spinner until the job knows its total, then a bar and "processed/total", and a
// stop button that only asks the job to stop. The owner shows it while the job runs and hands it
// each new progress.
// Thread affinity: GUI thread only. Owned by its parent widget.

#include "app/session/CatalogueSession.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QToolButton;

namespace Trovella {

class ActivityProgressIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr int barWidth = 120;

    ActivityProgressIndicator(const QString& help, std::function<void()> cancel, QWidget* parent = nullptr);

    void setProgress(const std::optional<ImportProgress>& progress);
    // "125/250" in plain digits, or none while the spinner shows.
    static std::optional<QString> countText(const std::optional<ImportProgress>& progress);

    QString text() const;
    bool showsSpinner() const;
    QProgressBar* bar() const { return m_bar; }
    QToolButton* stopButton() const { return m_stop; }

private:
    std::function<void()> m_cancel;
    QProgressBar* m_bar = nullptr;
    QLabel* m_count = nullptr;
    QToolButton* m_stop = nullptr;
};

} // namespace Trovella
