#pragma once

// One term field (keywords, people or categories) of the annotations section: a header with the
// field's title and, under the pointer, copy and paste buttons; one row per value every target
// carries, each removable under the pointer; a note when the targets carry other values too; and
// an "Add …" link that opens a field with completions. It holds no session: the section gives it
// what to show and acts on its signals.
//
// Thread affinity: GUI thread only. Owned by the annotations section.

#include "app/model/AnnotationField.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace BranwickUI {
class SuggestingTextField;
}

namespace Trovella {

class TermListSection : public QWidget {
    Q_OBJECT

public:
    struct State {
        QStringList terms; // the shared values, in order
        bool hasUnshared = false;
        bool isLocked = false;
        int pasteCount = 0;
        bool operator==(const State&) const = default;
    };

    explicit TermListSection(TermField field, QWidget* parent = nullptr);

    TermField field() const { return m_field; }
    void setState(const State& state);
    const State& state() const { return m_state; }
    // The field's vocabulary, read only while values are being added: building it walks every
    // item's terms.
    void setSuggestionSource(std::function<QStringList()> source) { m_suggestionSource = std::move(source); }
    // The vocabulary changed: the open add field offers the new one.
    void suggestionsChanged()
    {
        if (m_adding)
            refreshAddControl();
    }
    // Closes the add field and forgets the pointer: the targets changed.
    void resetViewState();

    // Splits typed text at commas into trimmed, non-empty pieces (order and repeats kept).
    static QStringList addedValues(const QString& text);

    // --- For the section's tests and the window tour ---
    bool isAdding() const { return m_adding; }
    void setHeaderHovered(bool hovered);
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* pasteButton() const { return m_paste; }
    QPushButton* addButton() const { return m_addButton; }
    BranwickUI::SuggestingTextField* addField() const { return m_addField; }
    QLabel* note() const { return m_note; }
    // The values listed, in order, and the remove button of one.
    QStringList listedTerms() const;
    QToolButton* removeButton(const QString& term) const;
    // The header's context menu as it would open now.
    QStringList headerMenuTitles() const;

Q_SIGNALS:
    void add(const QStringList& values);
    void remove(const QString& value);
    void copyAll();
    void pasteAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    void refreshHeader();
    void refreshAddControl();
    void commitAdding(const QString& text);
    void showHeaderMenu(const QPoint& at);

    TermField m_field;
    State m_state;
    std::function<QStringList()> m_suggestionSource;
    bool m_adding = false;
    bool m_headerHovered = false;
    QWidget* m_header = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_paste = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_addButton = nullptr;
    BranwickUI::SuggestingTextField* m_addField = nullptr;
};

} // namespace Trovella
