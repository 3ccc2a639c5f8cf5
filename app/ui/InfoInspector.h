#pragma once

// The floating Info inspector: one small tool window for the application that shows the info pane
// of the catalogue window in front, following it as another window comes forward.
//
// Thread affinity: GUI thread only. Owned by the application delegate.

#include <QWidget>

class QSettings;

namespace Trovella {

class CatalogueSession;
class InfoPane;

class InfoInspector : public QWidget {
    Q_OBJECT

public:
    explicit InfoInspector(QSettings* preferences, QWidget* parent = nullptr);
    ~InfoInspector() override;

    // The one inspector while it is shown (for the menus' check mark); null otherwise.
    static InfoInspector* shown();

    // Shows it following session, or hides it.
    void toggle(CatalogueSession* session);
    void follow(CatalogueSession* session);
    InfoPane& pane() const { return *m_pane; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    InfoPane* m_pane = nullptr;
};

} // namespace Trovella
