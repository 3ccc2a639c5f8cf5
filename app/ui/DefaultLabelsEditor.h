#pragma once

// The editor of the nine label names and colours new catalogues start with, over the preference
// "defaultLabelDefinitions" (a JSON array of nine definitions; absent, empty or unreadable means the
// standard set). Each row writes its label at once: a colour from the menu, a name when the field
// is left or Return is pressed (trimmed; an empty or unchanged name writes nothing and shows the
// stored one again). "Reset to Standard Colours" writes the standard set in full.
// Thread affinity: GUI thread only. Owned by its parent; the preferences outlive it.

#include "app/model/LabelDefinition.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QToolButton;

namespace Trovella {

inline constexpr const char* defaultLabelDefinitionsKey = "defaultLabelDefinitions";

class DefaultLabelRow : public QWidget {
    Q_OBJECT
public:
    using Commit = std::function<void(const LabelDefinition&)>;
    DefaultLabelRow(int index, Commit commit, QWidget* parent = nullptr);

    int index() const { return m_index; }
    const LabelDefinition& definition() const { return m_definition; }
    // The label as stored; the field follows it unless it is being edited.
    void setDefinition(const LabelDefinition& definition);
    // Ends an edit of the name field.
    void commitName();

    QToolButton* colourButton() const { return m_colour; }
    QLineEdit* nameField() const { return m_name; }

private:
    void updateColourMenu();

    int m_index;
    Commit m_commit;
    LabelDefinition m_definition;
    QToolButton* m_colour = nullptr;
    QLineEdit* m_name = nullptr;
};

class DefaultLabelsEditor : public QWidget {
    Q_OBJECT
public:
    DefaultLabelsEditor(QSettings& preferences, QWidget* parent = nullptr);

    // The stored set, or the standard one when nothing readable is stored.
    std::vector<LabelDefinition> definitions() const;
    // Writes the set with label number (1 … 9) replaced.
    void replaceDefinition(int number, const LabelDefinition& definition);
    void resetToStandard();

    DefaultLabelRow* row(int number) const { return m_rows[std::size_t(number - 1)]; }
    QPushButton* resetButton() const { return m_reset; }

private:
    void store(const std::vector<LabelDefinition>& definitions);
    void refresh();

    QSettings& m_preferences;
    std::vector<DefaultLabelRow*> m_rows;
    QPushButton* m_reset = nullptr;
};

} // namespace Trovella
