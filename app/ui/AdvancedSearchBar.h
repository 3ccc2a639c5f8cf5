#pragma once

// The rule editor of a catalogue window: "Match all/any of the following:" with the add button,
// the rows of the query's root group, and the button line that saves the search as a smart album
// or the edited rules back into one. The bar keeps no query of its own: it shows the session's
// advanced query (seeding a default one while there is none) and every action edits a copy of it
// through the session's advanced search.
//
// Thread affinity: GUI thread only. Owned by the main pane; the session outlives it.

#include <QFrame>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

namespace Trovella {

class CatalogueSession;
class GroupRowsView;
class RuleActionButton;

// Asks for a name in a modal alert: message, informative text, proposed name, confirming button.
// The trimmed name when it was confirmed and is not empty, else none.
using NamePrompt = std::function<std::optional<QString>(
    QWidget* parent, const QString& message, const QString& informative, const QString& name, const QString& confirm)>;

// The alert with a text field of 240 × 24 holding the proposed name, placeholder "Name".
std::optional<QString> promptForName(
    QWidget* parent, const QString& message, const QString& informative, const QString& name, const QString& confirm);

class AdvancedSearchBar : public QFrame {
    Q_OBJECT
public:
    explicit AdvancedSearchBar(CatalogueSession& session, NamePrompt prompt = promptForName, QWidget* parent = nullptr);

    QComboBox* matchMenu() const { return m_match; }
    RuleActionButton* addButton() const { return m_add; }
    // "— editing “NAME”", hidden while no existing smart album is edited.
    QLabel* editingLabel() const { return m_editing; }
    GroupRowsView* rows() const { return m_rows; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

public Q_SLOTS:
    // Shows the session's state; seeds a default query while the bar is shown and there is none.
    void refresh();

private:
    void save();

    CatalogueSession& m_session;
    NamePrompt m_prompt;
    QComboBox* m_match;
    QLabel* m_editing;
    RuleActionButton* m_add;
    GroupRowsView* m_rows;
    QPushButton* m_cancel;
    QPushButton* m_save;
    bool m_refreshing = false;
    bool m_refreshAgain = false;
};

} // namespace Trovella
