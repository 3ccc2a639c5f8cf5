#pragma once

// What a catalogue window shows while its catalogue holds no item: a busy indicator with
// "Opening NAME…" while the session opens a catalogue, else an invitation to add a media folder,
// whose button waits while an import runs.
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
    QString description() const;
    // Whether the symbol above the title is shown (not while opening).
    bool showsSymbol() const;
    QPushButton* addMediaButton() const { return m_addMedia; }

private:
    void refresh();

    CatalogueSession& m_session;
    QProgressBar* m_progress = nullptr;
    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_detail = nullptr;
    QPushButton* m_addMedia = nullptr;
};

} // namespace Trovella
