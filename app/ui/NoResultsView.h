#pragma once

// What the grid shows when the catalogue has items but the display list is empty: why (an empty
// album, everything hidden, nothing hidden, nothing from the last import, or filters that match
// nothing) and the one or two buttons that bring items back. The state is chosen afresh whenever
// the session changes.
//
// Thread affinity: GUI thread only. Owner: its parent (the grid); the session outlives it.

#include <QWidget>

class QLabel;
class QPushButton;

namespace Trovella {

class CatalogueSession;

class NoResultsView : public QWidget {
    Q_OBJECT

public:
    enum class State { emptyAlbum, everythingHidden, noHiddenItems, lastImport, noResults };

    explicit NoResultsView(CatalogueSession& session, QWidget* parent = nullptr);

    // The state the session is in now (first match in the order above).
    static State stateOf(const CatalogueSession& session);
    State state() const { return m_state; }
    QString title() const;
    QString description() const;
    // The buttons shown, in order.
    QList<QPushButton*> buttons() const;

    void refresh();

private:
    CatalogueSession& m_session;
    State m_state = State::noResults;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_first = nullptr;
    QPushButton* m_second = nullptr;
};

} // namespace Trovella
