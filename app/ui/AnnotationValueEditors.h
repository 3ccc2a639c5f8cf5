#pragma once

// The small editors of the annotations section: AnnotationValueEditor shows one text annotation of
// the targets and turns into a text field with completions when clicked; EventDateEditor shows and
// edits the event date; ClearAnnotationsPopover chooses which fields to clear on every target. The
// section owns the targets, works out the shown value and whether the targets disagree (mixed), and
// maps the commits onto session edits; these only show and report.
//
// Thread affinity: GUI thread only. Owned by their parent widgets.

#include "app/model/AnnotationField.h"

#include "Branwick/Date.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace BranwickUI {
class SuggestingTextField;
}

namespace Trovella {

class AnnotationValueEditor : public QWidget {
    Q_OBJECT

public:
    explicit AnnotationValueEditor(QWidget* parent = nullptr);

    // What the section shows: the targets' value (empty when they have none) and whether they differ.
    void setValue(const QString& value, bool isMixed);
    // The field's vocabulary, read when editing begins: building it walks every item's annotations.
    void setSuggestionSource(std::function<QStringList()> source) { m_suggestionSource = std::move(source); }
    // The vocabulary changed: an open field offers the new one.
    void suggestionsChanged();
    // The section makes one editor at a time the edited one.
    void setEditing(bool editing);
    bool isEditing() const { return m_editing; }

    // The text shown while not editing, and its tooltip.
    QString shownText() const;
    BranwickUI::SuggestingTextField* field() const { return m_field; }
    // Ends editing with the text, as the field does when it commits.
    void fieldCommitted(const QString& text);

Q_SIGNALS:
    void beginEditing();
    void endEditing();
    // The new value, trimmed; none clears the field.
    void commit(const std::optional<QString>& value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshShown();

    QString m_value;
    std::function<QStringList()> m_suggestionSource;
    bool m_isMixed = false;
    bool m_editing = false;
    bool m_hovered = false;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_shown = nullptr;
    BranwickUI::SuggestingTextField* m_field = nullptr;
};

class EventDateEditor : public QWidget {
    Q_OBJECT

public:
    explicit EventDateEditor(QWidget* parent = nullptr);

    void setDate(const std::optional<Branwick::Date>& date, bool isMixed);
    // The button shown without a date ("Add Date", "Multiple — Set…"), the date field and its clear button.
    QPushButton* addButton() const { return m_add; }
    QDateEdit* dateField() const { return m_dateField; }
    QToolButton* clearButton() const { return m_clear; }

    // The start of the day in the user's time zone.
    static Branwick::Date startOfDay(const QDate& day);
    static QDate dayOf(Branwick::Date date);

Q_SIGNALS:
    void commit(const std::optional<Branwick::Date>& date);

protected:
    void changeEvent(QEvent* event) override;

private:
    QPushButton* m_add = nullptr;
    QDateEdit* m_dateField = nullptr;
    QToolButton* m_clear = nullptr;
    bool m_updating = false;
};

class ClearAnnotationsPopover : public QFrame {
    Q_OBJECT

public:
    // Every field, the event date and every term field start chosen.
    explicit ClearAnnotationsPopover(QWidget* parent = nullptr);

    std::set<AnnotationField> fields() const;
    bool clearsEventDate() const;
    std::set<TermField> termFields() const;
    QCheckBox* checkBox(const QString& title) const;
    QPushButton* clearButton() const { return m_clearButton; }

Q_SIGNALS:
    void clearRequested(const std::set<AnnotationField>& fields, bool eventDate, const std::set<TermField>& termFields);

private:
    void updateClearButton();

    std::vector<std::pair<AnnotationField, QCheckBox*>> m_fieldBoxes;
    QCheckBox* m_eventDate = nullptr;
    std::vector<std::pair<TermField, QCheckBox*>> m_termBoxes;
    QPushButton* m_clearButton = nullptr;
};

} // namespace Trovella
