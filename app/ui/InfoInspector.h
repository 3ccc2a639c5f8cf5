#pragma once

// The floating Info inspector: one small tool window for the application that shows the info pane
// of the catalogue window in front, following it as another window comes forward, and stands above
// that window only.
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
    static constexpr int defaultWidth = 300;
    static constexpr int defaultHeight = 560;
    static constexpr int minimumWidth = 260;
    static constexpr int minimumHeight = 360;

    // Its frame is remembered in preferences (outside tests) from one opening to the next.
    explicit InfoInspector(QSettings* preferences, QWidget* parent = nullptr);
    ~InfoInspector() override;

    // The one inspector while it is shown (for the menus' check mark); null otherwise.
    static InfoInspector* shown();

    // Shows it following session, or hides it; window places a first opening without a frame.
    void toggle(CatalogueSession* session, QWidget* window = nullptr);
    void follow(CatalogueSession* session);
    // Stands above window, the catalogue window it follows, as its tool window.
    void standBy(QWidget* window);
    InfoPane& pane() const { return *m_pane; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    InfoPane* m_pane = nullptr;
    bool m_placed = false; // it has a frame: remembered, or placed at its first opening
};

} // namespace Trovella
