/*
 * Shows one search rule as a row whose value editor depends on the field's kind and the operator.
 * The row keeps the rule's id, not the rule: handlers read it afresh from the advanced search,
 * change a copy and hand it back. In the other direction, refresh() works out an editor shape,
 * rebuilds the editor only when that shape differs from the last one, and then calls
 * m_showInEditor to put the rule's values into the widgets. The constructor makes only the fixed
 * parts, so the row has no field title, operators or editor until the first refresh().
 */
#include "RuleRow.h"

#include "BadgeColors.h"
#include "DebouncedTextField.h"
#include "FileSizeField.h"
#include "RuleActionButton.h"
#include "SecondaryLabel.h"

#include "app/session/AdvancedSearch.h"
#include "app/session/CatalogueSession.h"
#include "app/session/MetadataIndex.h"

#include "Branwick/MediaQuery.h"
#include "Branwick/RuleFields.h"

#include "BranwickUI/SuggestingTextField.h"

#include "Branwick/RuleValueText.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace Trovella {

using Branwick::QueryOperator;
using Branwick::QueryRule;
using Branwick::QueryValue;
using Branwick::RuleValueKind;

namespace {

// A value of another type gives an empty text, so the editor appears blank after such a value
// rather than showing a converted one.
QString textOf(const QueryValue& value)
{
    const QString* text = value.asString();
    return text ? *text : QString();
}

QString numberTextOf(const std::optional<QueryValue>& value)
{
    const double* number = value ? value->asNumber() : nullptr;
    return number ? Branwick::ruleNumberText(*number) : QString();
}

// The whole number a pop-up of whole numbers shows; none for a number it cannot show.
std::optional<long long> wholeNumber(double value)
{
    // The limit lies just below 2^63, about 9.22e18, because casting a double outside the range of
    // long long is undefined. NaN and the infinities are caught by the first test.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
        return std::nullopt;
    return static_cast<long long>(std::trunc(value));
}

// The index of the entry for a stored number 1…count; fallback when the value is no number, -1
// (nothing chosen) for a number outside the entries.
int entryOfNumber(const std::optional<QueryValue>& value, int count, int fallback)
{
    // The fallback is an entry number counted from 1, not an index. With count 5 and fallback 1, a
    // missing value gives index 0, 4.9 is cut to 4 and gives index 3, and both 0.5 (cut to 0) and
    // 7 give -1.
    const double* number = value ? value->asNumber() : nullptr;
    if (!number)
        return fallback - 1;
    const std::optional<long long> whole = wholeNumber(*number);
    if (!whole || *whole < 1 || *whole > count)
        return -1;
    return int(*whole) - 1;
}

QDateTime shownDateTime(const std::optional<QueryValue>& value)
{
    const std::optional<Branwick::Date> date = value ? value->asDate() : std::nullopt;
    // A date read from a catalogue may lie outside what a calendar can show.
    if (date && Branwick::Date::inRange(date->secondsSince1970))
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date->secondsSince1970 * 1000)));
    // Reached without a date as well as with one out of range, so a picker shows today and
    // dateOnDay() takes the present time of day.
    return QDateTime::currentDateTime();
}

// The chosen day at the time of day the picker showed.
QueryValue dateOnDay(const QDate& day, const std::optional<QueryValue>& shown)
{
    // The time of day is carried over in local time: a stored 3 March 14:30 with 5 March picked
    // becomes 5 March 14:30. The picker itself shows no time, so the old value is the only place
    // it can come from.
    const QDateTime moment(day, shownDateTime(shown).time());
    return QueryValue::date(Branwick::Date { double(moment.toMSecsSinceEpoch()) / 1000.0 });
}

QComboBox* popUp(QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

} // namespace

// The session must outlive the row, since the handlers and refresh() go on using it and its
// advanced search.
RuleRow::RuleRow(CatalogueSession& session, const QUuid& ruleID, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_search(session.advancedSearch())
    , m_ruleID(ruleID)
{
    m_fieldButton = new QPushButton(this);
    m_fieldMenu = new QMenu(m_fieldButton);
    m_fieldButton->setMenu(m_fieldMenu);
    // Filled at each opening rather than once, because the metadata fields on offer can change
    // while the row exists.
    connect(m_fieldMenu, &QMenu::aboutToShow, this, &RuleRow::rebuildFieldMenu);
    m_operators = popUp(this);
    m_operators->setAccessibleName(QStringLiteral("Operator"));
    // A combo box emits activated for a user's choice but not for setCurrentIndex(), so showing a
    // rule does not write it back. The index is looked up in m_offeredOperators, which refresh()
    // must therefore keep in the same order as the entries.
    connect(m_operators, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && std::size_t(index) < m_offeredOperators.size())
            m_search.setRuleOperator(m_ruleID, m_offeredOperators[std::size_t(index)]);
    });
    m_remove = new RuleActionButton(QStringLiteral("minus.circle"), QStringLiteral("Remove this rule"), this);
    m_add = new RuleActionButton(
        QStringLiteral("plus.circle"), QStringLiteral("Add a rule below this one (Alt-click: a nested group)"), this);
    connect(m_remove, &RuleActionButton::activated, this, [this] { Q_EMIT removeRequested(); });
    connect(m_add, &RuleActionButton::activated, this, &RuleRow::addRequested);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    m_layout->addWidget(m_fieldButton);
    m_layout->addWidget(m_operators);
    m_layout->addStretch(1);
    m_layout->addWidget(m_remove);
    m_layout->addWidget(m_add);

    // Delays the write from the suggesting text field: each new text restarts the single shot, so
    // the rule is updated once typing pauses and not at every letter.
    m_pendingCopy.setSingleShot(true);
    m_pendingCopy.setInterval(suggestionDelayMilliseconds);
    connect(&m_pendingCopy, &QTimer::timeout, this, [this] {
        // The text is copied out of the member first, so it stays valid even if updating the rule
        // leads to buildEditor(), which resets the member.
        if (const std::optional<QString> pending = m_pendingSuggestedValue)
            write([&](QueryRule& rule) { rule.value = QueryValue::string(*pending); });
    });
}

RuleRow::~RuleRow() = default;

void RuleRow::refresh(bool isRemovable, int indent)
{
    const QueryRule rule = m_search.rule(m_ruleID);
    m_layout->setContentsMargins(indent, 0, 0, 0);
    m_fieldButton->setText(Branwick::fieldTitle(rule.field));

    const RuleValueKind kind = m_search.valueKind(rule.field);
    const std::vector<QueryOperator>& offered = Branwick::operators(kind);
    {
        const QSignalBlocker blocker(m_operators);
        // The entries are replaced only when another set of operators applies. The list and the
        // entries change together here, as the activated handler indexes one by the other.
        if (offered != m_offeredOperators) {
            m_operators->clear();
            for (QueryOperator op : offered)
                m_operators->addItem(Branwick::operatorTitle(op));
            m_offeredOperators = offered;
        }
        // An operator from elsewhere that the kind does not offer shows no entry.
        const auto at = std::find(offered.begin(), offered.end(), rule.op);
        m_operators->setCurrentIndex(at == offered.end() ? -1 : int(at - offered.begin()));
    }

    EditorShape shape;
    shape.kind = kind;
    const bool between = rule.op == QueryOperator::between;
    // For an operator without a value, and for the missing and geolocation kinds, the form keeps
    // its default and none of the cases below applies.
    if (Branwick::takesValue(rule.op) && kind != RuleValueKind::missing && kind != RuleValueKind::geolocation) {
        switch (kind) {
        case RuleValueKind::text:
            // Fetched on every refresh because m_showInEditor passes the list on to the field.
            // Going from no suggestions to some, or back, changes the shape and swaps the plain
            // field for the suggesting one; a list that merely changes its contents keeps the
            // field.
            m_suggestions = m_search.valueSuggestions(rule.field);
            shape.suggesting = !m_suggestions.isEmpty();
            shape.form = Form::single;
            break;
        case RuleValueKind::date:
            shape.form = rule.op == QueryOperator::withinLast ? Form::period : between ? Form::between : Form::single;
            break;
        case RuleValueKind::number:
        case RuleValueKind::fileSize:
        case RuleValueKind::rating:
            shape.form = between ? Form::between : Form::single;
            break;
        default:
            shape.form = Form::single;
            break;
        }
    }
    // Changing a number rule's operator to between turns the form from single to between and
    // rebuilds the editor. A change of value alone keeps the shape, so the widgets survive with
    // their focus and cursor while the user types.
    if (!m_shape || *m_shape != shape)
        buildEditor(shape);
    // Also runs straight after a rebuild, which is how pickers and pop-ups get their first values.
    // It is empty when there is no editor.
    if (m_showInEditor)
        m_showInEditor(rule);
    m_remove->setVisible(isRemovable);
}

QMenu* RuleRow::fieldMenu()
{
    // A caller may read the menu without opening it, in which case aboutToShow has not filled it.
    rebuildFieldMenu();
    return m_fieldMenu;
}

void RuleRow::rebuildFieldMenu()
{
    m_fieldMenu->clear();
    // The returned action holds its own copy of the field, because it runs long after the loops
    // below have ended.
    auto choose = [this](const Branwick::QueryField& field) {
        return [this, field] { m_search.setRuleField(m_ruleID, field); };
    };
    for (Branwick::CuratedField field : Branwick::allCuratedFields)
        connect(m_fieldMenu->addAction(Branwick::title(field)), &QAction::triggered, this,
            choose(Branwick::queryField(field)));
    m_fieldMenu->addSeparator();
    for (Branwick::MetadataAlias alias : Branwick::allMetadataAliases)
        connect(m_fieldMenu->addAction(Branwick::title(alias)), &QAction::triggered, this,
            choose(Branwick::QueryField::metadata(Branwick::key(alias))));
    const std::vector<MetadataField>& available = m_session.metadataIndex().availableFields();
    // Returning here avoids a trailing separator and an empty submenu.
    if (available.empty())
        return;
    m_fieldMenu->addSeparator();
    QMenu* metadata = m_fieldMenu->addMenu(QStringLiteral("Metadata"));
    for (const MetadataField& field : available)
        connect(metadata->addAction(field.key), &QAction::triggered, this,
            choose(Branwick::QueryField::metadata(field.key)));
}

void RuleRow::write(const std::function<void(QueryRule&)>& change)
{
    // Since updateRule() receives a whole rule, the change is made to the current one. A handler
    // that fires late, such as a debounced field's, then overwrites only the part it sets and
    // keeps an operator or second value changed in the meantime.
    QueryRule rule = m_search.rule(m_ruleID);
    change(rule);
    m_search.updateRule(rule);
}

QWidget* RuleRow::andLabel(bool caption)
{
    // The label's parent is m_editor, so this can be called only while an editor is being built.
    // As a caption it shrinks to 85 %, for example from 10 to 8.5 points.
    QLabel* label = secondaryLabel(QStringLiteral("and"), m_editor);
    if (caption) {
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
    }
    return label;
}

void RuleRow::buildEditor(const EditorShape& shape)
{
    if (m_editor) {
        m_layout->removeWidget(m_editor);
        m_editor->hide();
        // Deletion waits for the event loop because a rebuild may be reached from a signal of a
        // widget inside this editor, and that widget must outlive its own signal. Hiding it keeps
        // the old editor out of sight until then.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    // The function holds bare pointers to widgets of the old editor, so it has to go with them.
    // The build functions set a new one.
    m_showInEditor = nullptr;
    // A completion still waiting belongs to the field that goes.
    m_pendingCopy.stop();
    m_pendingSuggestedValue.reset();
    // Stored before the early return, so a rule without an editor is remembered too and does not
    // come back here on every refresh.
    m_shape = shape;
    if (shape.form == Form::none)
        return;
    m_editor = new QWidget(this);
    auto* layout = new QHBoxLayout(m_editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(shape.form == Form::period ? 4 : 6);
    const bool between = shape.form == Form::between;
    switch (shape.kind) {
    case RuleValueKind::text:
        buildTextEditor(shape.suggesting);
        break;
    case RuleValueKind::number:
        buildNumberEditor(between);
        break;
    case RuleValueKind::fileSize:
        buildFileSizeEditor(between);
        break;
    case RuleValueKind::date:
        if (shape.form == Form::period)
            buildPeriodEditor();
        else
            buildDateEditor(between);
        break;
    // The remaining kinds, such as orientation, album, label and rating, are chosen from pop-ups.
    default:
        buildChoiceEditor(shape.kind, between);
        break;
    }
    // Index 2 follows the field button (0) and the operators (1) and precedes the stretch that
    // pushes the buttons to the right. Adding a widget before these in the constructor would shift
    // it.
    m_layout->insertWidget(2, m_editor);
}

void RuleRow::buildTextEditor(bool suggesting)
{
    if (!suggesting) {
        auto* field = new DebouncedTextField(QStringLiteral("Value"), textOf(m_search.rule(m_ruleID).value), m_editor);
        m_editor->layout()->addWidget(field);
        connect(field, &DebouncedTextField::committed, this,
            [this](const QString& text) { write([&](QueryRule& rule) { rule.value = QueryValue::string(text); }); });
        m_showInEditor = [field](const QueryRule& rule) { field->setCommittedText(textOf(rule.value)); };
        return;
    }
    auto* field = new BranwickUI::SuggestingTextField(m_editor);
    field->setPlaceholderText(QStringLiteral("Value"));
    field->setAccessibleName(QStringLiteral("Value"));
    // Text arrives while the user is still typing, which is why the handler below goes through the
    // m_pendingCopy delay instead of writing at once.
    field->setCommitsWhileTyping(true);
    field->setMinimumWidth(90);
    field->setMaximumWidth(220);
    field->setFixedHeight(21);
    m_editor->layout()->addWidget(field);
    connect(field, &BranwickUI::SuggestingTextField::committed, this, [this](const QString& text) {
        // Keyed by the text: committing the pending text again starts nothing new.
        if (m_pendingSuggestedValue == text)
            return;
        m_pendingSuggestedValue = text;
        copyPendingSuggestionLater();
    });
    // Captures the row rather than the list, so it hands over the suggestions that refresh() has
    // just fetched and not those from when the field was built.
    m_showInEditor = [this, field](const QueryRule& rule) {
        field->setValue(textOf(rule.value));
        field->setSuggestions(m_suggestions);
    };
}

void RuleRow::copyPendingSuggestionLater()
{
    // Stopping comes before the comparison so that typing back to the stored text cancels the
    // write. If the rule holds "cat", typing "cats" starts the timer, and deleting the "s" in time
    // stops it without starting another.
    m_pendingCopy.stop();
    if (!m_pendingSuggestedValue || textOf(m_search.rule(m_ruleID).value) == *m_pendingSuggestedValue)
        return;
    m_pendingCopy.start();
}

void RuleRow::buildNumberEditor(bool between)
{
    // Adds one field to the editor's layout on each call, so the order of the calls below is the
    // order on screen. The flag decides which of the rule's two values the field shows and writes.
    auto makeField = [this](bool second) {
        const QueryRule rule = m_search.rule(m_ruleID);
        // The first value is wrapped in an optional to give both branches one type. A missing
        // second value leaves the field's text empty.
        auto* field = new DebouncedTextField(
            QStringLiteral("0"), numberTextOf(second ? rule.secondValue : std::optional(rule.value)), m_editor);
        field->setFixedWidth(90);
        m_editor->layout()->addWidget(field);
        connect(field, &DebouncedTextField::committed, this, [this, second](const QString& text) {
            // Text that is no number leaves the rule as it is.
            const std::optional<double> number = Branwick::parseRuleNumber(text);
            if (!number)
                return;
            write([&](QueryRule& rule) {
                if (second)
                    rule.secondValue = QueryValue::number(*number);
                else
                    rule.value = QueryValue::number(*number);
            });
        });
        return field;
    };
    DebouncedTextField* first = makeField(false);
    DebouncedTextField* second = nullptr;
    if (between) {
        m_editor->layout()->addWidget(andLabel(false));
        second = makeField(true);
    }
    m_showInEditor = [first, second](const QueryRule& rule) {
        first->setCommittedText(numberTextOf(rule.value));
        if (second)
            second->setCommittedText(numberTextOf(rule.secondValue));
    };
}

void RuleRow::buildFileSizeEditor(bool between)
{
    const QueryRule rule = m_search.rule(m_ruleID);
    auto* first = new FileSizeField(rule.value, m_editor);
    m_editor->layout()->addWidget(first);
    connect(first, &FileSizeField::valueEdited, this,
        [this](double bytes) { write([&](QueryRule& r) { r.value = QueryValue::number(bytes); }); });
    FileSizeField* second = nullptr;
    if (between) {
        m_editor->layout()->addWidget(andLabel(false));
        // A missing upper bound is shown as 0 bytes, but the rule gets a second value only once
        // this field is edited.
        second = new FileSizeField(rule.secondValue.value_or(QueryValue::number(0)), m_editor);
        m_editor->layout()->addWidget(second);
        connect(second, &FileSizeField::valueEdited, this,
            [this](double bytes) { write([&](QueryRule& r) { r.secondValue = QueryValue::number(bytes); }); });
    }
    m_showInEditor = [first, second](const QueryRule& r) {
        first->setValue(r.value);
        if (second)
            second->setValue(r.secondValue.value_or(QueryValue::number(0)));
    };
}

void RuleRow::buildDateEditor(bool between)
{
    auto makePicker = [this](bool second) {
        auto* picker = new QDateEdit(m_editor);
        picker->setCalendarPopup(true);
        picker->setAccessibleName(second ? QStringLiteral("Second date") : QStringLiteral("Date"));
        m_editor->layout()->addWidget(picker);
        // Each picker passes its own old value to dateOnDay(), so the two bounds keep separate
        // times of day.
        connect(picker, &QDateEdit::dateChanged, this, [this, second](const QDate& day) {
            write([&](QueryRule& rule) {
                if (second)
                    rule.secondValue = dateOnDay(day, rule.secondValue);
                else
                    rule.value = dateOnDay(day, rule.value);
            });
        });
        return picker;
    };
    QDateEdit* first = makePicker(false);
    QDateEdit* second = nullptr;
    if (between) {
        m_editor->layout()->addWidget(andLabel(false));
        second = makePicker(true);
    }
    // Until a date is picked the picker shows today and the rule keeps what it holds.
    m_showInEditor = [first, second](const QueryRule& rule) {
        // Unlike activated on a combo box, dateChanged is also emitted by setDate(). Without the
        // blockers, showing today for a rule that has no date would write today into it.
        const QSignalBlocker firstBlocker(first);
        first->setDate(shownDateTime(rule.value).date());
        if (second) {
            const QSignalBlocker secondBlocker(second);
            second->setDate(shownDateTime(rule.secondValue).date());
        }
    };
}

void RuleRow::buildPeriodEditor()
{
    const QueryRule rule = m_search.rule(m_ruleID);
    const auto countText = [](const QueryRule& r) {
        // A rule whose value is not a period yields an empty count, while the unit pop-up then
        // shows months.
        const Branwick::QueryPeriod* period = r.value.asPeriod();
        return period ? QString::number(period->count) : QString();
    };
    auto* count = new DebouncedTextField(QStringLiteral("1"), countText(rule), m_editor);
    count->setMinimumWidth(50);
    count->setFixedWidth(50);
    auto* units = popUp(m_editor);
    units->setAccessibleName(QStringLiteral("Period unit"));
    // The order must match both allPeriodUnits, which turns an index into a unit, and the numeric
    // values of PeriodUnit, which turn a unit into an index.
    for (const char* title : { "days", "weeks", "months", "years" })
        units->addItem(QString::fromLatin1(title));
    m_editor->layout()->addWidget(count);
    m_editor->layout()->addWidget(units);
    connect(count, &DebouncedTextField::committed, this, [this](const QString& text) {
        const std::optional<std::int64_t> number = Branwick::parsePeriodCount(text);
        if (!number)
            return;
        // Count and unit form one value, so changing one half carries the other over: 2 weeks with
        // 5 typed becomes 5 weeks. Without a period so far, the unit is months, the same one the
        // pop-up shows.
        write([&](QueryRule& r) {
            const Branwick::QueryPeriod* period = r.value.asPeriod();
            r.value = QueryValue::period(*number, period ? period->unit : Branwick::PeriodUnit::months);
        });
    });
    connect(units, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || std::size_t(index) >= Branwick::allPeriodUnits.size())
            return;
        // Keeps the count in the same way, or starts at 1: choosing years for a rule without a
        // period stores 1 year.
        write([&](QueryRule& r) {
            const Branwick::QueryPeriod* period = r.value.asPeriod();
            r.value = QueryValue::period(period ? period->count : 1, Branwick::allPeriodUnits[std::size_t(index)]);
        });
    });
    m_showInEditor = [count, units, countText](const QueryRule& r) {
        count->setCommittedText(countText(r));
        const Branwick::QueryPeriod* period = r.value.asPeriod();
        const QSignalBlocker blocker(units);
        units->setCurrentIndex(int(period ? period->unit : Branwick::PeriodUnit::months));
    };
}

void RuleRow::buildChoiceEditor(RuleValueKind kind, bool between)
{
    // This first pop-up is common to the kinds below; only a rating uses the between flag and may
    // add a second one.
    QComboBox* first = popUp(m_editor);
    first->setAccessibleName(QStringLiteral("Value"));
    m_editor->layout()->addWidget(first);
    switch (kind) {
    case RuleValueKind::kind: {
        // The index serves as the raw value of MediaKind in both directions, so the titles must
        // stay in raw value order.
        for (const char* title : { "Image", "Video", "Audio" })
            first->addItem(QString::fromLatin1(title));
        connect(first, &QComboBox::activated, this, [this](int index) {
            if (const std::optional<Branwick::MediaKind> chosen = Branwick::mediaKindFromRaw(index))
                write([&](QueryRule& r) { r.value = QueryValue::kind(*chosen); });
        });
        m_showInEditor = [first](const QueryRule& r) {
            const Branwick::MediaKind* shown = r.value.asKind();
            const QSignalBlocker blocker(first);
            // A rule holding no kind appears as Image, yet nothing is written until the user
            // chooses an entry.
            first->setCurrentIndex(shown ? Branwick::rawValue(*shown) : 0);
        };
        return;
    }
    case RuleValueKind::orientation: {
        // The titles must follow the order of allMediaOrientations and the numeric values of
        // MediaOrientation, as choosing uses the first and showing uses the second.
        for (const char* title : { "Portrait", "Landscape", "Square" })
            first->addItem(QString::fromLatin1(title));
        connect(first, &QComboBox::activated, this, [this](int index) {
            if (index < 0 || std::size_t(index) >= Branwick::allMediaOrientations.size())
                return;
            write([&](QueryRule& r) {
                r.value = QueryValue::orientation(Branwick::allMediaOrientations[std::size_t(index)]);
            });
        });
        m_showInEditor = [first](const QueryRule& r) {
            const Branwick::MediaOrientation* shown = r.value.asOrientation();
            const QSignalBlocker blocker(first);
            first->setCurrentIndex(shown ? int(*shown) : 0);
        };
        return;
    }
    case RuleValueKind::album: {
        connect(first, &QComboBox::activated, this, [this, first](int index) {
            if (index < 0)
                return;
            // The album's id travels in the entry's data, because the list is refilled on every
            // refresh and an index says nothing lasting about which album it is.
            const std::int64_t id = first->itemData(index).toLongLong();
            write([&](QueryRule& r) { r.value = QueryValue::albumID(id); });
        });
        m_showInEditor = [this, first](const QueryRule& r) {
            const QSignalBlocker blocker(first);
            first->clear();
            const std::vector<Album> albums = m_search.manualAlbums();
            for (const Album& album : albums)
                first->addItem(album.name, QVariant::fromValue<qlonglong>(album.id));
            // Keeps the pop-up from being blank when there are no manual albums; the dash stands
            // for id 0.
            if (albums.empty())
                first->addItem(QStringLiteral("—"), QVariant::fromValue<qlonglong>(0));
            const std::int64_t* shown = r.value.asAlbumID();
            // Without a stored album the first entry is shown. This only affects the display, and
            // the rule stays as it is.
            const qlonglong id = shown ? *shown : first->itemData(0).toLongLong();
            // An album that is gone, or a smart one, has no entry.
            first->setCurrentIndex(first->findData(QVariant::fromValue<qlonglong>(id)));
        };
        return;
    }
    case RuleValueKind::label: {
        connect(first, &QComboBox::activated, this, [this](int index) {
            // Labels are stored counting from 1, so the first entry, index 0, is written as 1;
            // entryOfNumber() reverses this.
            if (index >= 0)
                write([&](QueryRule& r) { r.value = QueryValue::number(index + 1); });
        });
        m_showInEditor = [this, first](const QueryRule& r) {
            const QSignalBlocker blocker(first);
            // Refilled on every refresh so that renamed or recoloured labels appear without a
            // rebuild, since neither alters the editor's shape.
            first->clear();
            const std::vector<LabelDefinition>& definitions = m_session.labelDefinitions();
            const QColor secondary = first->palette().color(QPalette::PlaceholderText);
            for (int number = 1; number <= LabelDefinition::count; ++number) {
                // The number of entries is fixed even if fewer labels are defined. A number past
                // the definitions gets itself as its title and a dot in the placeholder colour; a
                // defined label whose palette index has no colour keeps its name and gets the same
                // dot.
                const LabelDefinition* definition
                    = std::size_t(number) <= definitions.size() ? &definitions[std::size_t(number - 1)] : nullptr;
                const std::optional<LabelColor> color
                    = definition ? LabelDefinition::paletteColor(definition->paletteIndex) : std::nullopt;
                // Lightness runs from 0 to 255, so a window background in the lower half selects
                // the colour meant for dark surfaces.
                const bool dark = first->palette().color(QPalette::Window).lightness() < 128;
                first->addItem(dotIcon(color ? QColor::fromRgb(dark ? color->dark : color->light) : secondary, 10),
                    definition ? definition->name : QString::number(number));
            }
            first->setCurrentIndex(entryOfNumber(r.value, LabelDefinition::count, 1));
        };
        return;
    }
    case RuleValueKind::rating: {
        auto fill = [](QComboBox* box) {
            // Entry n - 1 consists of n stars, which matches the index + 1 written by the handlers
            // below.
            for (int stars = 1; stars <= 5; ++stars)
                box->addItem(QString(stars, QChar(0x2605)));
        };
        fill(first);
        QComboBox* second = nullptr;
        if (between) {
            // The label is added before the second pop-up so that it stands between the two
            // bounds.
            m_editor->layout()->addWidget(andLabel(true));
            second = popUp(m_editor);
            second->setAccessibleName(QStringLiteral("Second value"));
            fill(second);
            m_editor->layout()->addWidget(second);
            connect(second, &QComboBox::activated, this, [this](int index) {
                if (index >= 0)
                    write([&](QueryRule& r) { r.secondValue = QueryValue::number(index + 1); });
            });
        }
        connect(first, &QComboBox::activated, this, [this](int index) {
            if (index >= 0)
                write([&](QueryRule& r) { r.value = QueryValue::number(index + 1); });
        });
        m_showInEditor = [first, second](const QueryRule& r) {
            const QSignalBlocker blocker(first);
            // Without a number the lower bound shows one star. A stored 3 selects index 2, while 0
            // or 6 selects nothing.
            first->setCurrentIndex(entryOfNumber(r.value, 5, 1));
            if (second) {
                const QSignalBlocker secondBlocker(second);
                // Five stars until the upper bound is chosen.
                second->setCurrentIndex(entryOfNumber(r.secondValue, 5, 5));
            }
        };
        return;
    }
    default:
        return;
    }
}

} // namespace Trovella
