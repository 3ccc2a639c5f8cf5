#pragma once

// A one-line text field with a drop-down list of suggestions that narrows as the user types
// (suggestions beginning with the typed text first, then those merely containing it) and inline
// completion with the first suggestion that begins with the typed text: its rest is added, selected,
// after the letters typed, which keep their letter case. The field reports its
// text through committed(): when editing ends (Return, or the focus leaving the field), when a
// suggestion is picked from the list, and, with commitsWhileTyping, on every edit.
//
// Keys: Down opens the list (on the entry equal to the text, if any) and moves down it; Up moves
// up; Page Up and Page Down move by a page; moving to an entry picks it. Return closes the list,
// and ends editing when no entry was picked; Escape closes the list.
//
// The owner's value (setValue) is shown whenever the field is not being edited; while the user
// types, a newer value waits until editing ends, so it never overwrites what is being typed.
//
// Thread affinity: GUI thread only. Owned by its parent widget; owns its list.

#include <QLineEdit>
#include <QStringList>

class QListView;
class QStringListModel;

namespace BranwickUI {

class SuggestingTextField : public QLineEdit {
    Q_OBJECT
public:
    // Entries the list shows at a time; it scrolls for more.
    static constexpr int visibleEntries = 10;

    explicit SuggestingTextField(QWidget* parent = nullptr);
    ~SuggestingTextField() override;

    // The value the owner holds.
    QString value() const { return m_value; }
    void setValue(const QString& value);
    const QStringList& suggestions() const { return m_suggestions; }
    // A list that differs from the current one is ranked again against the text being typed.
    void setSuggestions(const QStringList& suggestions);
    bool commitsWhileTyping() const { return m_commitsWhileTyping; }
    void setCommitsWhileTyping(bool commits) { m_commitsWhileTyping = commits; }
    // Takes the keyboard focus once, the first time the field is shown in a window.
    void setFocusesOnAppear(bool focuses);

    // The suggestions offered now, in list order.
    const QStringList& matches() const { return m_matches; }
    bool isListVisible() const;
    // The highlighted entry of the list, or -1.
    int currentEntry() const;
    QListView* listView() const { return m_list; }

Q_SIGNALS:
    void committed(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the key was used by the list and goes no further.
    bool handleListKey(QKeyEvent* event);
    void userEdited(const QString& text);
    void updateMatches(const QString& query);
    void showList(bool highlightEqualEntry);
    void hideList();
    void moveTo(int entry);
    void pickLater(const QString& entry);
    void endEditing();
    void showOwnerValue();
    void takeFocusOnce();

    QString m_value;
    QStringList m_suggestions;
    // The list from which m_matches was last ranked.
    QStringList m_appliedSuggestions;
    QStringList m_matches;
    // What the user typed, without the completed rest that is selected after it.
    QString m_typed;
    bool m_commitsWhileTyping = false;
    bool m_focusesOnAppear = false;
    bool m_didTakeFocus = false;
    // Between the start of editing and its end, which commits once.
    bool m_editing = false;
    QListView* m_list;
    QStringListModel* m_model;
};

} // namespace BranwickUI
