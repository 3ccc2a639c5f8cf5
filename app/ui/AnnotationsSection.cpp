/*
 * Shows what the target items have in common, from labels and rating to texts, event date and
 * terms, and turns the user's input into session edits on m_targets. Data goes round in a ring: a
 * widget's signal calls an edit, the session's change signals queue scheduleRefresh(), and
 * refresh() reads everything again. It hands its findings to showLabels() and showShared(),
 * directly for a small set, or from the pool for a large one, where a generation number decides
 * whether an answer still counts. Templates live in the preferences and are read again whenever
 * they are needed.
 */
#include "AnnotationsSection.h"

#include "AnnotationValueEditors.h"
#include "BadgeColors.h"
#include "TermListSection.h"

#include "app/session/AnnotationEdits.h"
#include "app/session/BackgroundTask.h"
#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"
#include "app/session/SharedAnnotations.h"
#include "app/session/TermPasteboard.h"
#include "app/session/TextOrder.h"
#include "app/session/Vocabularies.h"

#include "BranwickUI/PopupPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>
#include <map>
#include <set>

namespace Trovella {

namespace {

// Targets walked on this thread at most; past that (a select-all of a large catalogue) their
// labels and shared values are gathered on the pool.
constexpr std::size_t sharedInlineLimit = 20000;

// The preferences key of the saved list: changing it would leave the templates already stored
// under it unread.
const QString templatesKey = QStringLiteral("annotationTemplates");
const QString editAnnotationsName = QStringLiteral("Edit Annotations");

// Calls back when the pointer enters or leaves the watched widget.
class HoverNotifier : public QObject {
public:
    // The watched widget becomes the parent and so the owner, which is why callers can create one
    // with a bare new. Either callback may be empty.
    HoverNotifier(QWidget* watched, std::function<void()> entered, std::function<void()> left)
        : QObject(watched)
        , m_entered(std::move(entered))
        , m_left(std::move(left))
    {
        watched->installEventFilter(this);
    }

protected:
    // Returning false lets the watched widget handle the event as well; a button still needs it
    // for its own hover look.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Enter && m_entered)
            m_entered();
        else if (event->type() == QEvent::Leave && m_left)
            m_left();
        return false;
    }

private:
    std::function<void()> m_entered;
    std::function<void()> m_left;
};

// The result has a floor of 6 points: 13 less 2.5 gives 10.5, while 8 less 2.5 would give 5.5 and
// gets 6.
QFont smaller(const QFont& base, double by)
{
    QFont font = base;
    font.setPointSizeF(std::max(6.0, base.pointSizeF() - by));
    return font;
}

QColor secondaryColor()
{
    return QApplication::palette().color(QPalette::PlaceholderText);
}

// A 13-point circle of the colour; a ring 2 wide when every target has the label, 1 when some do,
// none when none does, and the whole at half strength then.
QIcon swatchIcon(const QColor& color, AnnotationsSection::LabelState state)
{
    QPixmap pixmap(15, 15);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(state == AnnotationsSection::LabelState::none ? 0.5 : 1.0);
    const QRectF circle(1, 1, 13, 13);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(circle);
    if (state != AnnotationsSection::LabelState::none) {
        const double width = state == AnnotationsSection::LabelState::all ? 2 : 1;
        painter.setPen(QPen(QApplication::palette().color(QPalette::Text), width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path is drawn in by half the width to keep the ring
        // within the circle: a ring 2 wide runs from 1 to 3 at the left edge.
        painter.drawEllipse(circle.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    }
    painter.end();
    return colourIcon(pixmap);
}

// The "no label" and "no rating" swatch: a faint circle crossed out.
QIcon clearSwatchIcon()
{
    QPixmap pixmap(15, 15);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = secondaryColor();
    fill.setAlphaF(0.35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(1, 1, 13, 13));
    painter.setPen(QPen(secondaryColor(), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(3.5, 3.5, 8, 8));
    // The ends lie on the inner circle, whose centre is 7.5 and radius 4: each is 2.8 away on both
    // axes, a distance of about 3.96.
    painter.drawLine(QPointF(4.7, 10.3), QPointF(10.3, 4.7));
    painter.end();
    return colourIcon(pixmap);
}

QToolButton* plainButton(QWidget* parent, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(15, 15));
    return button;
}

// Spaces and tabs off both ends; line breaks stay.
QString trimmedHorizontally(const QString& text)
{
    // The second loop stops at start, so a text of spaces alone gives an empty string and not a
    // negative length. A tab, "Trip", a line break and a space come out as "Trip" with its line
    // break, since the scan from the end halts there.
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto horizontal = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r'); };
    while (start < end && horizontal(text[start]))
        ++start;
    while (end > start && horizontal(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// The widgets are built first and refresh() comes last, because it walks every button, editor and
// term list made here. The edit handlers read m_targets when they run, so they act on the targets
// of that moment.
AnnotationsSection::AnnotationsSection(CatalogueSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("annotationsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    // Header
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Annotations"), this);
    QFont titleFont = smaller(font(), 1.5);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    QPalette secondary = title->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor());
    title->setPalette(secondary);
    header->addWidget(title);
    header->addStretch(1);
    m_menuButton = plainButton(this, QStringLiteral("annotationsMenu"));
    m_menuButton->setText(QStringLiteral("\u22EF"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is made anew on each press, so its entries follow the current templates and
    // targets. It deletes itself on closing; as a child of the section, it would otherwise stay
    // until the section goes.
    connect(m_menuButton, &QToolButton::pressed, this, [this] {
        QMenu* menu = makeMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });
    header->addWidget(m_menuButton);
    column->addLayout(header);

    // Labels
    auto* labels = new QHBoxLayout;
    // Each swatch's button is a point wider than its circle on either side: 3 between buttons
    // leaves the circles 5 apart, and the ten fit the narrowest sidebar.
    labels->setSpacing(3);
    labels->setContentsMargins(0, 0, 0, 2);
    // Slot 0 is the "no label" button and slots 1 to 9 are the labels. m_labelStates and the tally
    // have no such slot, so label n is found there at n - 1.
    m_labelButtons[0] = plainButton(this, QStringLiteral("noLabel"));
    m_labelButtons[0]->setFixedSize(15, 15);
    m_labelButtons[0]->setIcon(clearSwatchIcon());
    m_labelButtons[0]->setToolTip(QStringLiteral("No label"));
    connect(m_labelButtons[0], &QToolButton::clicked, this, [this] { m_session.labelEdits().clearLabels(m_targets); });
    labels->addWidget(m_labelButtons[0]);
    for (int label = 1; label <= 9; ++label) {
        QToolButton* button = plainButton(this, QStringLiteral("label%1").arg(label));
        button->setFixedSize(15, 15);
        connect(button, &QToolButton::clicked, this,
            [this, label] { m_session.labelEdits().toggleLabel(m_targets, label); });
        m_labelButtons[std::size_t(label)] = button;
        labels->addWidget(button);
    }
    labels->addStretch(1);
    column->addLayout(labels);

    // Rating
    auto* ratingRow = new QWidget(this);
    auto* rating = new QHBoxLayout(ratingRow);
    rating->setSpacing(4);
    rating->setContentsMargins(0, 0, 0, 2);
    // As with the labels, slot 0 clears: it sets a rating of 0. The stars take slots 1 to 5.
    m_starButtons[0] = plainButton(ratingRow, QStringLiteral("noRating"));
    m_starButtons[0]->setIcon(clearSwatchIcon());
    m_starButtons[0]->setToolTip(QStringLiteral("No rating"));
    connect(m_starButtons[0], &QToolButton::clicked, this, [this] { m_session.labelEdits().setRating(0, m_targets); });
    rating->addWidget(m_starButtons[0]);
    for (int star = 1; star <= 5; ++star) {
        QToolButton* button = plainButton(ratingRow, QStringLiteral("star%1").arg(star));
        button->setFixedSize(19, 19);
        // The hover is dropped after the click so that the stars show the stored rating.
        // Otherwise, clearing a rating of 3 by clicking star 3 would leave three stars lit under
        // the resting pointer.
        connect(button, &QToolButton::clicked, this, [this, star] {
            m_session.labelEdits().setRating(star, m_targets);
            setHoverRating(std::nullopt);
        });
        // Leaving clears the hover only if it still belongs to this star, so a leave handled after
        // the next star's enter does not wipe the newer value.
        new HoverNotifier(
            button, [this, star] { setHoverRating(star); },
            [this, star] {
                if (m_hoverRating == star)
                    setHoverRating(std::nullopt);
            });
        m_starButtons[std::size_t(star)] = button;
        rating->addWidget(button);
    }
    // Catches the pointer leaving the row as a whole, whatever star the hover was left on.
    new HoverNotifier(ratingRow, {}, [this] { setHoverRating(std::nullopt); });
    m_multipleRating = new QLabel(QStringLiteral("Multiple"), ratingRow);
    m_multipleRating->setFont(smaller(font(), 2.5));
    m_multipleRating->setPalette(secondary);
    rating->addWidget(m_multipleRating);
    rating->addStretch(1);
    column->addWidget(ratingRow);

    // Annotation fields and the event date
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    const auto rowLabel = [&](const QString& text, int row) {
        auto* label = new QLabel(text + QLatin1Char(':'), this);
        QFont medium = smaller(font(), 1.5);
        medium.setWeight(QFont::Medium);
        label->setFont(medium);
        label->setPalette(secondary);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    };
    // The written-out size ties this grid to six fields: a list of another length would not
    // compile here.
    const std::array<AnnotationField, 6> fields = allAnnotationFields;
    // The row is counted apart from the field's index, because the event date takes an extra row
    // after the event field.
    int row = 0;
    for (AnnotationField field : fields) {
        rowLabel(Trovella::title(field), row);
        auto* editor = new AnnotationValueEditor(this);
        editor->setObjectName(QStringLiteral("editor") + Trovella::title(field));
        connect(editor, &AnnotationValueEditor::beginEditing, this, [this, field] { setEditingField(field); });
        // When another editor is opened, the old one's end can arrive after the new one's
        // beginning. The test keeps that late signal from closing the new editor.
        connect(editor, &AnnotationValueEditor::endEditing, this, [this, field] {
            if (m_editingField == field)
                setEditingField(std::nullopt);
        });
        connect(editor, &AnnotationValueEditor::commit, this,
            [this, field](const std::optional<QString>& value) { commitField(field, value); });
        editor->setSuggestionSource([this, field] { return m_session.vocabularies().annotationVocabulary(field); });
        m_editors[std::size_t(field)] = editor;
        grid->addWidget(editor, row, 1);
        ++row;
        if (field == AnnotationField::event) {
            rowLabel(QStringLiteral("Event Date"), row);
            m_eventDate = new EventDateEditor(this);
            // One handler both sets and clears: a commit without a date writes none to every
            // target.
            connect(m_eventDate, &EventDateEditor::commit, this, [this](const std::optional<Branwick::Date>& date) {
                m_session.annotationEdits().updateAnnotations(
                    m_targets.ids(), editAnnotationsName, [date](ItemAnnotations& a) { a.eventDate = date; });
            });
            grid->addWidget(m_eventDate, row, 1);
            ++row;
        }
    }
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    // Term lists
    for (TermField field : allTermFields) {
        auto* list = new TermListSection(field, this);
        // Going through a set drops repeats, so a value entered twice is passed on once.
        connect(list, &TermListSection::add, this, [this, field](const QStringList& values) {
            m_session.annotationEdits().addTerms(
                field, std::set<QString>(values.begin(), values.end()), m_targets.ids());
        });
        connect(list, &TermListSection::remove, this, [this, field](const QString& value) {
            m_session.annotationEdits().removeTerm(field, value, m_targets.ids());
        });
        connect(list, &TermListSection::copyAll, this, [this, field] {
            m_session.annotationEdits().copyTerms(field, m_targets.ids(), *QGuiApplication::clipboard());
            // Copying changes the clipboard and not the catalogue, so the refresh that updates the
            // paste count is asked for here. If the clipboard's own signal asks as well, the two
            // requests merge.
            scheduleRefresh();
        });
        connect(list, &TermListSection::pasteAll, this, [this, field] {
            // The field the values were copied from does not matter: they go into this one.
            const auto pasted = TermPasteboard::paste(*QGuiApplication::clipboard());
            if (pasted && !pasted->values.isEmpty())
                m_session.annotationEdits().addTerms(
                    field, std::set<QString>(pasted->values.begin(), pasted->values.end()), m_targets.ids());
        });
        list->setSuggestionSource([this, field] { return m_session.vocabularies().termVocabulary(field); });
        m_termLists[std::size_t(field)] = list;
        column->addWidget(list);
    }
    column->addStretch(1);

    for (auto signal :
        { &CatalogueSession::itemsChanged, &CatalogueSession::annotationsChanged, &CatalogueSession::termsChanged,
            &CatalogueSession::labelDefinitionsChanged, &CatalogueSession::isLockedChanged })
        connect(&session, signal, this, &AnnotationsSection::scheduleRefresh);
    // The cached count is dropped before the refresh is queued, so that pasteCount() reads the
    // clipboard again.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        m_pasteCount.reset();
        scheduleRefresh();
    });
    refresh();
}

AnnotationsSection::~AnnotationsSection() = default;

void AnnotationsSection::setTargets(const ItemIDSet& targets)
{
    setTargets(ItemSelection(m_session.sharedLibrary(), targets));
}

// An open field is closed without committing: setEditing(false) clears the editor's flag before
// hiding its field, so closing does not write text typed for the old targets to the new ones. The
// refresh is direct rather than queued, so a small set's values appear before this returns.
void AnnotationsSection::setTargets(ItemSelection targets)
{
    if (targets == m_targets)
        return;
    m_targets = std::move(targets);
    setEditingField(std::nullopt);
    for (TermListSection* list : m_termLists)
        list->resetViewState();
    refresh();
}

// Merges a burst of signals into one refresh: an edit that reports items, annotations and terms in
// turn costs one pass when the event loop comes round. The flag is cleared before refresh() runs,
// so that a change raised during it queues another.
void AnnotationsSection::scheduleRefresh()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

// The star under the pointer wins over the stored rating, as a preview. Without either, or with
// mixed ratings, the level is 0 and no star is lit.
int AnnotationsSection::shownStarLevel() const
{
    if (m_hoverRating)
        return *m_hoverRating;
    return m_sharedRating.value_or(0);
}

// Lights the stars up to the shown level: at level 3, stars 1 to 3 are yellow and 4 and 5 faint.
// showLabels() also repaints through here after a rating change.
void AnnotationsSection::setHoverRating(std::optional<int> star)
{
    if (star == m_hoverRating)
        return;
    m_hoverRating = star;
    const int level = shownStarLevel();
    const QColor yellow(0xff, 0xcc, 0x00);
    QColor faint = secondaryColor();
    faint.setAlphaF(0.6);
    for (int n = 1; n <= 5; ++n) {
        const QColor& color = level >= n ? yellow : faint;
        // The exchange records the new colour and returns the old one, so an icon is drawn only
        // for a star whose colour changes. Moving from star 2 to star 3 redraws one.
        if (std::exchange(m_starIconColors[std::size_t(n)], color.rgba()) != color.rgba())
            m_starButtons[std::size_t(n)]->setIcon(starIcon(color));
    }
}

// How many targets carry each label and which ratings occur, from the library's columns by row.
struct LabelTally {
    // Index 0 holds the count of label 1.
    std::array<std::size_t, 9> carrying {};
    std::uint32_t ratingsSeen = 0; // bit n: some target is rated n
    std::size_t items = 0;
};

namespace {

// Walks the targets' rows once; with ids, also writes each target's id there, in row order.
LabelTally tallyLabels(const ItemLibrary& library, const ItemSelection& targets, ItemID* ids)
{
    LabelTally tally;
    const auto& libraryIDs = library.ids();
    const auto& ratings = library.ratings();
    const auto& labelMasks = library.labelMasks();
    targets.forEachRow([&](Row row) {
        // The id is written before the liveness test, so a row that is no longer live still fills
        // its place. The caller sizes the buffer by targets.size() and would otherwise be left
        // with unset entries.
        if (ids)
            *ids++ = libraryIDs[row];
        if (!library.isLive(row))
            return;
        ++tally.items;
        // The clamp keeps the shift within the 32 bits. Ratings of 3 and 5 give 8 | 32 = 40: two
        // bits, which showLabels() reads as mixed.
        tally.ratingsSeen |= 1u << std::min(31, std::max(0, int(ratings[row])));
        // Label n is bit n of the mask, so the shift by one brings label 1 to bit 0. Each round
        // takes the lowest set bit and clears it: labels 1 and 3 are binary 1010, shifted to 101,
        // and count at indexes 0 and 2.
        for (unsigned mask = (labelMasks[row] >> 1) & 0x1ffu; mask != 0; mask &= mask - 1)
            ++tally.carrying[std::size_t(std::countr_zero(mask))];
    });
    // The strays go after the rows' ids, so the buffer as a whole need not be in ascending order
    // even where the rows are.
    if (ids)
        std::copy(targets.strays().begin(), targets.strays().end(), ids);
    return tally;
}
} // namespace

void AnnotationsSection::refresh()
{
    const bool locked = m_session.isLocked();
    // Direct children are enough, because disabling a widget disables everything inside it.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(!locked);

    const ItemLibrary& library = m_session.library();
    // The targets hold on to the library they were made from. When the session has moved to
    // another one, they must be bound to it before their rows are used to index its columns.
    if (m_targets.library().get() != &library)
        m_targets = m_targets.reboundTo(m_session.sharedLibrary(), false); // a closing catalogue's items are of no use
    // Counted up for small sets too, so that an answer still on its way for an earlier large set
    // is recognised as stale.
    const std::uint64_t generation = ++m_sharedGeneration;
    // Holding shared pointers keeps these snapshots alive for the pool, even if the session
    // replaces its own meanwhile.
    std::shared_ptr<const AnnotationsByID> annotations = m_session.sharedAnnotationsByID();
    std::shared_ptr<const TermsByID> terms = m_session.sharedTermsByID();
    if (m_targets.size() <= sharedInlineLimit) {
        // Freed on the pool: freeing a buffer this large makes the allocator sweep its small free
        // blocks, tens of milliseconds after a large scan or import.
        releaseInBackground(std::exchange(m_idBuffer, nullptr));
        showLabels(tallyLabels(library, m_targets, nullptr));
        showShared(sharedAnnotations(*annotations, *terms, m_targets));
        return;
    }

    // A large set (a select-all of a large catalogue) is tallied on the pool from the library as it
    // stands, and its shared texts and terms are gathered there from the targets' ids, sorted
    // beside the stored entries. What the pool finds is shown unless something changed meanwhile
    // (every change comes back through here); until then the last figures stay.
    // The id buffer comes back with the answer, to be filled again next time: a fresh one of this
    // size would fault its pages in again.
    std::shared_ptr<IDBuffer> ids = m_idBuffer ? std::exchange(m_idBuffer, nullptr) : std::make_shared<IDBuffer>();
    // What the pool hands back to this thread, with the buffer among it so that it can be used
    // again. A refresh that starts while another runs finds m_idBuffer empty and makes its own, so
    // two walks do not write into the same one.
    struct Gathered {
        LabelTally tally;
        SharedAnnotations shared;
        std::shared_ptr<IDBuffer> ids;
    };
    runDetached<Gathered>(
        this,
        [ids, targets = m_targets, annotations = std::move(annotations), terms = std::move(terms)] {
            // Taken from the captured targets, which keep the library alive, and not from the
            // session, which may have opened another by the time this runs.
            const ItemLibrary& library = *targets.library();
            ids->resize(targets.size());
            LabelTally tally;
            {
                // The lock covers just the walk over the library's columns. Sorting and gathering
                // come after it is released and work on the copied ids and the snapshots.
                const auto lock = library.lockForReading();
                tally = tallyLabels(library, targets, ids->data());
            }
            // The check is a single pass and saves the sort when the walk has already given
            // ascending ids.
            if (!std::is_sorted(ids->begin(), ids->end()))
                std::sort(ids->begin(), ids->end());
            return Gathered { tally, sharedAnnotations(*annotations, *terms, std::span<const ItemID>(*ids)), ids };
        },
        [this, generation](std::future<Gathered> future) {
            try {
                // get() throws here whatever the pool's work threw, which is what the catch below
                // is for.
                Gathered gathered = future.get();
                // The buffer is kept even when the answer is stale, hence before the generation
                // test. If another run has already returned one, this one is let go.
                if (!m_idBuffer)
                    m_idBuffer = std::move(gathered.ids);
                if (generation != m_sharedGeneration)
                    return;
                showLabels(gathered.tally);
                showShared(gathered.shared);
            } catch (const std::exception&) {
                // What was shown stays; the next change gathers again.
            }
        });
}

void AnnotationsSection::showLabels(const LabelTally& tally)
{
    const auto& definitions = m_session.labelDefinitions();
    for (int label = 1; label <= 9; ++label) {
        const std::size_t count = tally.carrying[std::size_t(label - 1)];
        // Zero is tested first: with no live items, count and total are both 0 and the label must
        // read as none, not all. Of 5 items, 5 carrying it is all and 2 is some.
        const LabelState state = count == 0 ? LabelState::none
            : count == tally.items          ? LabelState::all
                                            : LabelState::some;
        m_labelStates[std::size_t(label - 1)] = state;
        // A label beyond the end of the list gets an empty definition, and a palette index without
        // a colour falls back to the secondary grey.
        const LabelDefinition definition
            = std::size_t(label) <= definitions.size() ? definitions[std::size_t(label - 1)] : LabelDefinition {};
        QToolButton* button = m_labelButtons[std::size_t(label)];
        const QColor color = labelColor(definition.paletteIndex).value_or(secondaryColor());
        // The ring takes the text colour.
        const std::array<QRgb, 3> key { color.rgba(), QRgb(state),
            QApplication::palette().color(QPalette::Text).rgba() };
        // The swatch is drawn again only when its colour, its state or the text colour differs
        // from last time; an ordinary refresh leaves the icons as they are.
        if (std::exchange(m_labelIconKeys[std::size_t(label)], key) != key)
            button->setIcon(swatchIcon(color, state));
        button->setToolTip(
            definition.name + (state == LabelState::some ? QStringLiteral(" \u2014 on some") : QString()));
    }
    // One set bit means that one rating occurs: if every item is rated 4, the value is 16 and its
    // lowest bit is number 4. Unrated items set bit 0, so they share a rating of 0, while a mix of
    // unrated and 4 gives 17 and no shared rating.
    m_sharedRating = std::has_single_bit(tally.ratingsSeen) ? std::optional<int>(std::countr_zero(tally.ratingsSeen))
                                                            : std::nullopt;
    m_multipleRating->setVisible(!m_sharedRating);
    for (int star = 1; star <= 5; ++star) {
        QString tip = QStringLiteral("%1 star%2").arg(star).arg(star == 1 ? QString() : QStringLiteral("s"));
        if (m_sharedRating == star)
            tip += QStringLiteral(" \u2014 click again to clear");
        m_starButtons[std::size_t(star)]->setToolTip(tip);
    }
    const std::optional<int> hover = m_hoverRating;
    m_hoverRating = -1; // repaint the stars whatever the hover was
    setHoverRating(hover);
}

void AnnotationsSection::showShared(const SharedAnnotations& shared)
{
    for (AnnotationField field : allAnnotationFields) {
        const SharedAnnotations::Text& text = shared.texts[std::size_t(field)];
        AnnotationValueEditor* editor = m_editors[std::size_t(field)];
        editor->setValue(text.value, text.mixed);
        // Reaches the field only in the editor that is open; the others return at once.
        editor->suggestionsChanged();
    }
    m_eventDate->setDate(shared.eventDate, shared.eventDateMixed);

    const bool locked = m_session.isLocked();
    // Read once for all lists, as the clipboard's values can be pasted into whichever field is
    // chosen.
    const int pasted = pasteCount();
    for (TermField field : allTermFields) {
        const SharedAnnotations::Terms& terms = shared.terms[std::size_t(field)];
        TermListSection::State state;
        state.terms = QStringList(terms.shared.begin(), terms.shared.end());
        TextOrder::sortPlain(state.terms);
        // A single target has nothing to differ from, so the flag needs at least two.
        state.hasUnshared = m_targets.size() >= 2 && terms.unshared;
        state.isLocked = locked;
        state.pasteCount = pasted;
        m_termLists[std::size_t(field)]->setState(state);
        m_termLists[std::size_t(field)]->suggestionsChanged();
    }
}

int AnnotationsSection::pasteCount() const
{
    // Reading the clipboard asks the display server who owns it, a round trip per format checked:
    // the count is kept until the clipboard says it changed.
    if (!m_pasteCount) {
        const auto pasted = TermPasteboard::paste(*QGuiApplication::clipboard());
        // A clipboard without terms is remembered as 0. The empty optional means "not read yet",
        // so the two must stay apart.
        m_pasteCount = pasted ? int(pasted->values.size()) : 0;
    }
    return *m_pasteCount;
}

// Opens at most one editor: the comparison holds for the given field alone, and for none of them
// when there is no field. The member is set first, so an endEditing raised along the way by the
// previous editor no longer matches and is ignored.
void AnnotationsSection::setEditingField(std::optional<AnnotationField> field)
{
    if (field == m_editingField)
        return;
    m_editingField = field;
    for (AnnotationField each : allAnnotationFields)
        m_editors[std::size_t(each)]->setEditing(field == each);
}

// The editor has already trimmed its text; trimming again here covers direct callers. A blank
// value becomes none, which clears the field on every target.
void AnnotationsSection::commitField(AnnotationField field, const std::optional<QString>& value)
{
    std::optional<QString> trimmed;
    if (value && !value->trimmed().isEmpty())
        trimmed = value->trimmed();
    m_session.annotationEdits().setAnnotationField(m_targets.ids(), editAnnotationsName, field, trimmed);
}

// --- Templates ---

std::optional<AnnotationTemplate> AnnotationsSection::templateSource() const
{
    // The source is the first target in display order, so a target that is not displayed cannot be
    // it.
    const ItemLibrary& library = m_session.library();
    for (Row row : m_session.displayList().rows()) {
        const ItemID id = library.ids()[row];
        if (!m_targets.contains(id))
            continue;
        AnnotationTemplate source;
        source.annotations = m_session.annotationEdits().annotationsOf(id);
        for (const auto& [field, values] : m_session.annotationEdits().termsOf(id))
            source.terms[field] = QSet<QString>(values.begin(), values.end());
        // The search ends at the first target even if it has nothing to save. Later targets are
        // not tried.
        if (source.annotations.isEmpty() && source.terms.empty())
            return std::nullopt;
        return source;
    }
    return std::nullopt;
}

// Without preferences the list is empty. A key not yet stored reads as an empty byte array and
// goes through the same decoding.
std::vector<AnnotationTemplate> AnnotationsSection::savedTemplates(const QSettings* preferences)
{
    if (!preferences)
        return {};
    return AnnotationTemplate::decodeList(preferences->value(templatesKey).toByteArray());
}

void AnnotationsSection::storeTemplates(const std::vector<AnnotationTemplate>& templates)
{
    if (QSettings* preferences = m_session.preferences())
        preferences->setValue(templatesKey, AnnotationTemplate::encodeList(templates));
}

// Does nothing when the name is blank or the targets give no source. A template of the same name
// is erased before the new one is added, so names stay unique. The match is exact, so "Trip" and
// "trip" can exist side by side.
void AnnotationsSection::saveTemplate(const QString& name, bool fillEmptyOnly)
{
    const QString trimmed = trimmedHorizontally(name);
    if (trimmed.isEmpty())
        return;
    std::optional<AnnotationTemplate> source = templateSource();
    if (!source)
        return;
    std::vector<AnnotationTemplate> templates = savedTemplates(m_session.preferences());
    std::erase_if(templates, [&](const AnnotationTemplate& t) { return t.name == trimmed; });
    source->name = trimmed;
    source->fillEmptyOnly = fillEmptyOnly;
    templates.push_back(std::move(*source));
    // Names that differ only in case count as equal here, and the stable sort leaves them in the
    // order they were added.
    std::stable_sort(templates.begin(), templates.end(), [](const AnnotationTemplate& a, const AnnotationTemplate& b) {
        return TextOrder::vocabularyLess(a.name, b.name) && !TextOrder::equalIgnoringCase(a.name, b.name);
    });
    storeTemplates(templates);
}

// Matches the name as stored, without trimming, since it comes from the menu's own entries.
void AnnotationsSection::deleteTemplate(const QString& name)
{
    std::vector<AnnotationTemplate> templates = savedTemplates(m_session.preferences());
    std::erase_if(templates, [&](const AnnotationTemplate& t) { return t.name == name; });
    storeTemplates(templates);
    scheduleRefresh();
}

// --- The menu, the popover and the sheet ---

QMenu* AnnotationsSection::makeMenu()
{
    auto* menu = new QMenu(this);
    AnnotationEdits& edits = m_session.annotationEdits();
    const std::vector<AnnotationTemplate> templates = savedTemplates(m_session.preferences());
    if (!templates.empty()) {
        QMenu* apply = menu->addMenu(QStringLiteral("Apply Template"));
        for (const AnnotationTemplate& saved : templates) {
            // The template is captured by value, because the local list is gone by the time the
            // action runs. The targets, in contrast, are read on triggering.
            apply->addAction(saved.name, this, [this, &edits, saved] {
                AnnotationEdits::TermSets terms;
                for (const auto& [field, values] : saved.terms)
                    terms[field] = std::set<QString>(values.begin(), values.end());
                edits.applyAnnotationTemplate(
                    saved.annotations, terms, m_targets.ids(), saved.fillEmptyOnly, QStringLiteral("Apply Template"));
            });
        }
    }
    QAction* save
        = menu->addAction(QStringLiteral("Save as Template\u2026"), this, [this] { showSaveTemplateSheet(); });
    // Disabled when saveTemplate() would find no source, so that the sheet is not opened for
    // nothing.
    save->setEnabled(templateSource().has_value());
    if (!templates.empty()) {
        QMenu* remove = menu->addMenu(QStringLiteral("Delete Template"));
        for (const AnnotationTemplate& saved : templates)
            remove->addAction(saved.name, this, [this, name = saved.name] { deleteTemplate(name); });
    }
    menu->addSeparator();
    if (m_targets.size() >= 2)
        menu->addAction(QStringLiteral("Copy All Fields to Selection"), this,
            [this, &edits] { edits.copyAllFields(m_targets.ids()); });
    menu->addAction(QStringLiteral("Event Date from Capture Date"), this,
        [this, &edits] { edits.setEventDateFromCapture(m_targets.ids()); });
    // Offered for exactly one target, which is what makes it valid to dereference begin() in the
    // action.
    if (m_targets.size() == 1)
        menu->addAction(QStringLiteral("Copy Photo Data"), this,
            [this, &edits] { edits.copyPhotoData(*m_targets.begin(), *QGuiApplication::clipboard()); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Clear Annotations\u2026"), this, [this] { showClearPopover(); });
    return menu;
}

ClearAnnotationsPopover* AnnotationsSection::showClearPopover()
{
    auto* popover = new ClearAnnotationsPopover(this);
    connect(popover, &ClearAnnotationsPopover::clearRequested, this,
        [this](const std::set<AnnotationField>& fields, bool eventDate, const std::set<TermField>& termFields) {
            m_session.annotationEdits().clearAnnotations(fields, eventDate, termFields, m_targets.ids());
        });
    // The size must be settled before the position is worked out from the width. In a section 300
    // wide, a popover of 240 starts at 30; in one narrower than the popover it starts at 0.
    // keepInside() then adjusts the place before anything is shown.
    popover->adjustSize();
    popover->move(mapToGlobal(QPoint(std::max(0, width() - popover->width()) / 2, 0)));
    BranwickUI::PopupPlacement::keepInside(popover);
    popover->show();
    return popover;
}

QWidget* AnnotationsSection::showSaveTemplateSheet()
{
    auto* sheet = new QDialog(window(), Qt::Sheet);
    sheet->setObjectName(QStringLiteral("saveTemplateSheet"));
    // The sheet deletes itself on closing, so the returned pointer is valid only until then.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Save as Template"), sheet);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto* name = new QLineEdit(sheet);
    name->setObjectName(QStringLiteral("templateName"));
    name->setPlaceholderText(QStringLiteral("Template name"));
    name->setFixedWidth(240);
    nameRow->addWidget(name);
    auto* fill = new QCheckBox(QStringLiteral("Fill empty fields only when applied"), sheet);
    const std::vector<AnnotationTemplate> templates = savedTemplates(m_session.preferences());
    if (!templates.empty()) {
        auto* overwrite = new QToolButton(sheet);
        overwrite->setText(QStringLiteral("\u2304"));
        overwrite->setAutoRaise(true);
        overwrite->setToolTip(QStringLiteral("Overwrite an existing template"));
        overwrite->setPopupMode(QToolButton::InstantPopup);
        auto* names = new QMenu(overwrite);
        for (const AnnotationTemplate& saved : templates) {
            // Setting the name emits textChanged, which runs update below and turns the button to
            // "Replace". The check box follows the template picked, so saving keeps its setting
            // unless the user changes it.
            names->addAction(saved.name, sheet, [name, fill, saved] {
                name->setText(saved.name);
                fill->setChecked(saved.fillEmptyOnly);
            });
        }
        overwrite->setMenu(names);
        nameRow->addWidget(overwrite);
    }
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    column->addWidget(fill);
    auto* note = new QLabel(sheet);
    note->setObjectName(QStringLiteral("templateNote"));
    note->setFont(smaller(font(), 1.5));
    QPalette secondary = note->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor());
    note->setPalette(secondary);
    column->addWidget(note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* saveButton = new QPushButton(QStringLiteral("Save"), sheet);
    saveButton->setObjectName(QStringLiteral("saveTemplate"));
    saveButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);
    column->addLayout(buttons);

    // Captures the template list by value, as it outlives this function. It compares names trimmed
    // as saveTemplate() trims them, so the note announces a replacement exactly when a name in
    // this list matches.
    const auto update = [name, note, saveButton, templates] {
        const QString trimmed = trimmedHorizontally(name->text());
        const bool replaces = std::any_of(
            templates.begin(), templates.end(), [&](const AnnotationTemplate& t) { return t.name == trimmed; });
        note->setText(replaces ? QStringLiteral("Replaces the existing \u201C%1\u201D template.").arg(trimmed)
                               : QStringLiteral("Saved from the selected item's annotations."));
        saveButton->setText(replaces ? QStringLiteral("Replace") : QStringLiteral("Save"));
        saveButton->setEnabled(!trimmed.isEmpty());
    };
    // Run once by hand, since textChanged has not fired yet: it sets the first note and disables
    // the button for the empty name.
    update();
    connect(name, &QLineEdit::textChanged, sheet, update);
    // Return in the name field comes here without passing through the button, so its disabled
    // state does not help and the blank name is tested again. saveTemplate() reads the source and
    // the stored list at this point, not when the sheet was opened.
    const auto doSave = [this, sheet, name, fill] {
        if (trimmedHorizontally(name->text()).isEmpty())
            return;
        saveTemplate(name->text(), fill->isChecked());
        sheet->accept();
    };
    connect(saveButton, &QPushButton::clicked, sheet, doSave);
    connect(name, &QLineEdit::returnPressed, sheet, doSave);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    // open() returns at once and leaves the sheet showing, so the caller gets it while it is still
    // in use.
    sheet->open();
    return sheet;
}

} // namespace Trovella
