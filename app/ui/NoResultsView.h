#pragma once

// What the grid and the list show when the catalogue has items but the display list is empty: why
// (an empty album, everything hidden, nothing hidden, nothing from the last import, or filters that
// match nothing), with a symbol for it, and the one or two buttons that bring items back. The state is chosen afresh
// whenever the session changes.
//
// Thread affinity: GUI thread only. Owner: its parent (the grid or the list); the session outlives it.

#include "SymbolIcons.h"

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
    // The symbol above the title, and whether it is drawn.
    Symbol symbol() const { return m_symbol; }
    bool showsSymbol() const;
    // The buttons shown, in order.
    QList<QPushButton*> buttons() const;

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    CatalogueSession& m_session;
    State m_state = State::noResults;
    Symbol m_symbol = Symbol::filter;
    QLabel* m_symbolLabel = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_description = nullptr;
    QPushButton* m_first = nullptr;
    QPushButton* m_second = nullptr;
};

} // namespace Trovella
