#pragma once

// The whole content of the compare window: a row of controls (the layout picker, Scroll Lock, the
// pixel inspector, histogram and clipping toggles with the clipping thresholds, and the number of
// items compared) above a black area with one pane per compare entry, laid out as a grid of two
// columns, one row or one column. It owns the window's sync and inspector buses and hands every
// pane the window-wide switches; panes are kept by slot, so stepping a slot to another item keeps
// its pane.
//
// The layout, the toggles and the thresholds are preferences ("compareLayout", "compareShowsLoupe",
// "compareShowsHistogram", "compareShowsClipping" and the clipping thresholds the viewer shares),
// read again whenever the window becomes active; Scroll Lock starts off in every window.
//
// Thread affinity: GUI thread only. Owned by the compare window; the session outlives it.

#include "ComparePane.h"

#include "Branwick/CompareLayout.h"
#include "Branwick/CompareSession.h"

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QMenu;
class QSettings;
class QToolButton;

namespace BranwickUI {

class CompareContent : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The placeholder of an item that left the catalogue.
        QString removedTitle;
        QString removedDetail;
        ComparePane::Menu paneMenu;
        ComparePane::Accessory captionAccessory;
    };

    CompareContent(Branwick::CompareSession& session, QSettings* settings, Options options, QWidget* parent = nullptr);
    ~CompareContent() override;

    // The stored layout; the grid for a stored text that names none.
    Branwick::CompareLayout compareLayout() const;
    void chooseLayout(Branwick::CompareLayout layout);
    bool scrollLocked() const { return m_scrollLocked; }
    // Ties the panes' zoom and position together; turning it on aligns the others with the
    // focused pane.
    void setScrollLocked(bool locked);
    ComparePane::Switches switches() const;

    CompareSyncBus& syncBus() { return *m_syncBus; }
    CompareInspectorBus& inspectorBus() { return *m_inspectorBus; }
    // In slot order.
    std::vector<ComparePane*> panes() const;
    // Where a pane sits in the area: row and column.
    std::optional<std::pair<int, int>> cellOf(const ComparePane* pane) const;
    QString itemCountText() const;

    // Reads the preferences again (another window may have changed them).
    void reloadPreferences();

    // The controls, for tests.
    QAbstractButton* layoutButton(Branwick::CompareLayout layout) const;
    QToolButton* scrollLockButton() const { return m_scrollLock; }
    QToolButton* pixelInspectorButton() const { return m_pixelInspector; }
    QToolButton* histogramButton() const { return m_histogram; }
    QToolButton* clippingButton() const { return m_clipping; }
    QToolButton* thresholdsButton() const { return m_thresholds; }
    // Opens the clipping thresholds below their button.
    void showThresholds();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildToolbar(QWidget* bar);
    void entriesChanged();
    void arrange();
    void applySwitches();
    void writeToggle(const QString& key, bool on);
    void updateTips();

    Branwick::CompareSession& m_session;
    QSettings* m_settings;
    Options m_options;
    std::shared_ptr<CompareSyncBus> m_syncBus;
    std::unique_ptr<CompareInspectorBus> m_inspectorBus;
    bool m_scrollLocked = false;
    bool m_showsPixelInspector = false;
    bool m_showsHistogram = false;
    bool m_showsClipping = false;
    double m_highlightThreshold = 250;
    double m_shadowThreshold = 5;
    Branwick::CompareLayout m_layout = Branwick::CompareLayout::grid;

    std::map<Branwick::CompareLayout, QAbstractButton*> m_layoutButtons;
    QToolButton* m_scrollLock = nullptr;
    QToolButton* m_pixelInspector = nullptr;
    QToolButton* m_histogram = nullptr;
    QToolButton* m_clipping = nullptr;
    QToolButton* m_thresholds = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_area = nullptr;
    QGridLayout* m_grid = nullptr;
    std::map<int, ComparePane*> m_panes; // by slot
    std::vector<int> m_arrangedSlots;
    Branwick::CompareLayout m_arrangedLayout = Branwick::CompareLayout::grid;
    int m_arrangedColumns = 0;
    int m_arrangedRows = 0;
};

} // namespace BranwickUI
