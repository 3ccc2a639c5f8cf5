#pragma once

// What a catalogue window shows until it has a browser: a busy indicator with "Opening NAME…"
// while the session opens a catalogue, else a note that the catalogue is empty with an "Add Media
// Folder…" button, or how many items it holds.
// Thread affinity: GUI thread only. A child of its catalogue window; the session outlives it.

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Trovella {

class CatalogueSession;

class CataloguePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit CataloguePlaceholder(CatalogueSession& session, QWidget* parent = nullptr);
    ~CataloguePlaceholder() override;

    QString title() const;
    QPushButton* addMediaButton() const { return m_addMedia; }

private:
    void refresh();

    CatalogueSession& m_session;
    QProgressBar* m_progress = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_addMedia = nullptr;
};

} // namespace Trovella
