#pragma once

// A one-line bar across the top of the browser area reading out, in small secondary text, how many
// items the catalogue holds and shows, how many are selected and the focused item's name, and on
// the right the focused item's pixel size, duration and file size; a red warning at its left end
// counts the offline sources and their items. It holds no state: refresh() recomputes every text
// from the session, and the owner connects the session's change signals to it, or to
// refreshSoon() for changes that come in bursts and cost the session a count.
//
// Thread affinity: GUI thread only. Owned by its parent widget; reads a session it does not own,
// which must outlive it.

#include "Branwick/SelectionReadout.h"

#include <QWidget>

class QFrame;
class QLabel;

namespace BranwickUI {

class ElidedLabel;

class SelectionReadoutBar : public QWidget {
    Q_OBJECT
public:
    // offlineHelp is the offline warning's tooltip.
    SelectionReadoutBar(
        const Branwick::SelectionReadoutSession& session, const QString& offlineHelp, QWidget* parent = nullptr);
    ~SelectionReadoutBar() override;

    // The texts shown now, for the owner's tests; the offline text is empty while it is hidden.
    QString countText() const;
    QString offlineText() const;
    QString detailText() const;
    bool showsOfflineWarning() const;

public Q_SLOTS:
    // Recomputes the texts now; nothing while a refreshSoon() is pending, which will.
    void refresh();
    // One refresh when the event loop next turns, however often this is called before it, and
    // before the bar is painted.
    void refreshSoon();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyFonts();

    const Branwick::SelectionReadoutSession& m_session;
    QWidget* m_offline;
    QLabel* m_offlineIcon;
    QLabel* m_offlineLabel;
    QFrame* m_divider;
    ElidedLabel* m_count;
    QLabel* m_detail;
    bool m_refreshPosted = false;
};

} // namespace BranwickUI
