/*
 * Shows where a search found missing files and passes the user's choice on to the session. The
 * constructor builds a fixed-width dialog from its own copy of the proposals, and a scroll area
 * makes the rows through makeRow as they near the view. The row buttons and Accept All both end in
 * apply, which turns the applying state on, hands the proposals to the session's source commands
 * and turns the state off in the callback. The Cancel button, Escape and closing the window end in
 * cancel, which clears the session's proposals before the dialog closes. m_applying and
 * m_rowButtons tie rows made late to a running apply.
 */
#include "ResetPathsSheet.h"

#include "BranwickUI/ElidedLabel.h"

#include "app/session/CatalogueSession.h"
#include "app/session/SourceCommands.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace Trovella {

namespace {

// The style draws the line from the shape and shadow set here, so it follows the theme; the parent
// owns it.
QFrame* sheetDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Scales from the widget's own font, so the small text follows the user's font size: 10 points
// give 8.5.
QFont caption(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

// The proposals' rows, each made when it comes into view or near it and kept from then on, so a
// search that found thousands of files makes only the rows the sheet shows. Every row has the
// height of the first.
class ResetPathsSheet::LazyRows : public QWidget {
public:
    // count must be at least 1, as row 0 is made here to measure the height; the sheet builds this
    // widget only when it has proposals. The minimum height stands for the whole list, made or
    // not, so the scroll bar has its full range from the start: 1000 rows of 50 pixels reserve
    // 50000.
    LazyRows(int count, std::function<QWidget*(int, QWidget*)> make, QScrollArea* scroll)
        : QWidget(scroll)
        , m_make(std::move(make))
        , m_scroll(scroll)
        , m_rows(std::size_t(count), nullptr)
    {
        QWidget* first = madeRow(0);
        // Not below 1, since fill divides by it.
        m_rowHeight = std::max(1, first->sizeHint().height());
        setMinimumHeight(count * m_rowHeight);
        QScrollBar* bar = scroll->verticalScrollBar();
        // Scrolling brings new rows near the view. A range change can come with a new viewport
        // height, which may uncover rows without a move of the bar.
        connect(bar, &QScrollBar::valueChanged, this, &LazyRows::fill);
        connect(bar, &QScrollBar::rangeChanged, this, &LazyRows::fill);
    }

    int madeCount() const
    {
        return int(std::count_if(m_rows.begin(), m_rows.end(), [](QWidget* row) { return row; }));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Rows are placed by hand, without a layout, so a new width has to be given to them here.
        // This also gives row 0 its true height, as it was made while m_rowHeight was still 1.
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i])
                m_rows[i]->setGeometry(0, int(i) * m_rowHeight, width(), m_rowHeight);
        }
        fill();
    }

private:
    // Calls m_make once per index: the reference writes the new row back into m_rows, where later
    // calls find it.
    QWidget* madeRow(int index)
    {
        QWidget*& row = m_rows[std::size_t(index)];
        if (!row) {
            row = m_make(index, this);
            row->setGeometry(0, index * m_rowHeight, width(), m_rowHeight);
            // A child added to a parent that is already visible stays hidden until it is shown.
            row->show();
        }
        return row;
    }
    // The rows of the visible part and of one view's height above and below it.
    void fill()
    {
        // With a view of 300 pixels, the bar at 1000 and rows of 50, the span is 700 to 1600, so
        // rows 14 to 32 are made. Near the top of the list the upper edge is negative and first is
        // held at 0; near the end last is held at the final index.
        const int view = m_scroll->viewport()->height();
        const int top = m_scroll->verticalScrollBar()->value() - view;
        const int bottom = m_scroll->verticalScrollBar()->value() + 2 * view;
        const int first = std::max(0, top / m_rowHeight);
        const int last = std::min(int(m_rows.size()) - 1, bottom / m_rowHeight);
        for (int i = first; i <= last; ++i)
            madeRow(i);
    }

    std::function<QWidget*(int, QWidget*)> m_make;
    QScrollArea* m_scroll;
    // One slot per proposal, null until its row is made. The size never changes, so the reference
    // taken in madeRow stays valid while m_make runs.
    std::vector<QWidget*> m_rows;
    // Starts at 1 for the geometry of row 0, which is made before the height is known.
    int m_rowHeight = 1;
};

QString ResetPathsSheet::summary(const PathProposals& proposals)
{
    // One proposal with nothing unmatched reads "1 of 1 missing file found here."; no proposal
    // with three unmatched reads "0 of 3 missing files found here."
    const std::int64_t found = std::int64_t(proposals.proposals.size());
    const std::int64_t total = found + proposals.unmatched;
    return QStringLiteral("%1 of %2 missing file%3 found here.")
        .arg(found)
        .arg(total)
        .arg(total == 1 ? QString() : QStringLiteral("s"));
}

// The order of building matters: the list's first row is made halfway through, so makeRow can't
// use m_spinner, m_acceptAll or m_rows, and the closing setApplying needs both the spinner and
// Accept All to exist.
ResetPathsSheet::ResetPathsSheet(CatalogueSession& session, PathProposals proposals, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_proposals(std::move(proposals))
{
    setObjectName(QStringLiteral("resetPathsSheet"));
    setWindowTitle(QStringLiteral("Reset Paths"));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(18, 14, 18, 14);
    header->setSpacing(3);
    auto* headline = new QLabel(summary(m_proposals), this);
    headline->setObjectName(QStringLiteral("summary"));
    headline->setTextFormat(Qt::PlainText);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    header->addWidget(headline);
    // Elided on the left, so the end of a long path stays visible; the tip holds the whole.
    auto* path = new BranwickUI::ElidedLabel(m_proposals.destinationPath, Qt::ElideLeft, this);
    path->setObjectName(QStringLiteral("destinationPath"));
    path->setToolTip(m_proposals.destinationPath);
    path->setFont(caption(path->font()));
    path->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(path);
    if (m_proposals.unmatched >= 1) {
        auto* still = new QLabel(QStringLiteral("%1 still missing \u2014 they aren't in this folder, or more than one "
                                                "file there could be them.")
                                     .arg(m_proposals.unmatched),
            this);
        still->setObjectName(QStringLiteral("stillMissing"));
        still->setWordWrap(true);
        still->setFont(caption(still->font()));
        still->setForegroundRole(QPalette::PlaceholderText);
        header->addWidget(still);
    }
    column->addLayout(header);
    column->addWidget(sheetDivider(this));

    if (!m_proposals.proposals.empty()) {
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("proposals"));
        // LazyRows has no layout to give it a size. Being resizable, it takes the viewport's
        // width, and its minimum height makes the area scroll.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMinimumHeight(180);
        scroll->setMaximumHeight(320);
        // The bar keeps its room whether the list overflows or not, so the rows' width doesn't
        // depend on how many there are.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_rows = new LazyRows(
            int(m_proposals.proposals.size()), [this](int index, QWidget* parent) { return makeRow(index, parent); },
            scroll);
        scroll->setWidget(m_rows);
        column->addWidget(scroll);
    } else {
        auto* empty = new QWidget(this);
        empty->setObjectName(QStringLiteral("noMatches"));
        empty->setMinimumHeight(180);
        auto* centre = new QVBoxLayout(empty);
        centre->setAlignment(Qt::AlignCenter);
        auto* symbol = new QLabel(empty);
        symbol->setPixmap(style()->standardIcon(QStyle::SP_DirIcon).pixmap(48, 48));
        symbol->setAlignment(Qt::AlignCenter);
        auto* title = new QLabel(QStringLiteral("No Matches Here"), empty);
        QFont large = title->font();
        large.setBold(true);
        large.setPointSizeF(large.pointSizeF() * 1.3);
        title->setFont(large);
        title->setAlignment(Qt::AlignCenter);
        auto* description = new QLabel(QStringLiteral("None of the missing files were found in this folder."), empty);
        description->setAlignment(Qt::AlignCenter);
        description->setForegroundRole(QPalette::PlaceholderText);
        centre->addWidget(symbol);
        centre->addWidget(title);
        centre->addWidget(description);
        column->addWidget(empty);
    }
    column->addWidget(sheetDivider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 12, 18, 12);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("applying"));
    m_spinner->setRange(0, 0); // spinning, without a value
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(60);
    m_spinner->hide();
    footer->addWidget(m_spinner);
    footer->addStretch();
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    // Push buttons in a dialog are auto-default and would take Enter from Accept All once focused;
    // the row buttons are set the same way.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &ResetPathsSheet::cancel);
    footer->addWidget(cancelButton);
    m_acceptAll = new QPushButton(QStringLiteral("Accept All"), this);
    m_acceptAll->setObjectName(QStringLiteral("acceptAll"));
    m_acceptAll->setDefault(true);
    connect(m_acceptAll, &QPushButton::clicked, this, &ResetPathsSheet::acceptAll);
    footer->addWidget(m_acceptAll);
    column->addLayout(footer);
    // Sets the starting state in the one place that decides it, which also disables Accept All
    // when there are no proposals.
    setApplying(false);
}

QWidget* ResetPathsSheet::makeRow(int index, QWidget* parent)
{
    const PathProposal& proposal = m_proposals.proposals[std::size_t(index)];
    auto* row = new QWidget(parent);
    row->setAccessibleName(proposal.name + QStringLiteral(", now at ") + proposal.newRelativePath);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(18, 8, 18, 8);
    line->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new BranwickUI::ElidedLabel(proposal.name, Qt::ElideMiddle, row);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    texts->addWidget(name);
    auto* paths = new QHBoxLayout;
    paths->setSpacing(6);
    auto* old = new BranwickUI::ElidedLabel(proposal.oldRelativePath, Qt::ElideLeft, row);
    QFont struck = caption(old->font());
    struck.setStrikeOut(true);
    old->setFont(struck);
    old->setForegroundRole(QPalette::PlaceholderText);
    auto* arrow = new QLabel(QStringLiteral("\u2192"), row);
    arrow->setFont(caption(arrow->font()));
    arrow->setForegroundRole(QPalette::PlaceholderText);
    auto* now = new BranwickUI::ElidedLabel(proposal.newRelativePath, Qt::ElideLeft, row);
    now->setFont(caption(now->font()));
    // Equal stretches share the width evenly between the two paths, with the arrow at its own size
    // between them.
    paths->addWidget(old, 1);
    paths->addWidget(arrow);
    paths->addWidget(now, 1);
    texts->addLayout(paths);
    line->addLayout(texts, 1);
    line->addSpacing(8);
    auto* acceptRow = new QPushButton(QStringLiteral("Accept"), row);
    acceptRow->setObjectName(QStringLiteral("accept-%1").arg(proposal.itemID));
    acceptRow->setAutoDefault(false);
    // A row scrolled into view during an apply starts disabled. It is listed in m_rowButtons
    // below, so the end of the apply enables it with the others.
    acceptRow->setEnabled(!m_applying);
    // The proposal is captured by value, so the click doesn't depend on the reference into
    // m_proposals.
    connect(acceptRow, &QPushButton::clicked, this, [this, proposal] { accept(proposal); });
    m_rowButtons.push_back(acceptRow);
    line->addWidget(acceptRow);
    stack->addLayout(line);
    stack->addWidget(sheetDivider(row));
    return row;
}

// m_rows stays null when there are no proposals, as the empty notice takes the list's place.
int ResetPathsSheet::madeRowCount() const
{
    return m_rows ? m_rows->madeCount() : 0;
}

// Cancel is left alone, so it can be used during an apply. Rows not yet made aren't in
// m_rowButtons; makeRow reads m_applying for them.
void ResetPathsSheet::setApplying(bool applying)
{
    m_applying = applying;
    m_spinner->setVisible(applying);
    m_acceptAll->setEnabled(!applying && !m_proposals.proposals.empty());
    for (QPushButton* button : m_rowButtons)
        button->setEnabled(!applying);
}

// Takes the list by value, as acceptAll passes the sheet's own, which has to stay for rows still
// to be made. An empty list, or a request while an apply runs, is dropped, so the sheet has at
// most one apply under way.
void ResetPathsSheet::apply(std::vector<PathProposal> proposals)
{
    if (m_applying || proposals.empty())
        return;
    // Set before the call, so even a callback that came at once would be the one to end the state.
    setApplying(true);
    // The sheet may be gone when the apply ends; the guarded pointer is then null and the callback
    // does nothing.
    QPointer<ResetPathsSheet> self(this);
    m_session.sourceCommands().applyPathProposals(std::move(proposals), [self](int) {
        if (self)
            self->setApplying(false);
    });
}

void ResetPathsSheet::accept(const PathProposal& proposal)
{
    apply({ proposal });
}

void ResetPathsSheet::acceptAll()
{
    apply(m_proposals.proposals);
}

// The base class's reject is called by name, since a plain reject() would come back here without
// end.
void ResetPathsSheet::cancel()
{
    m_session.sourceCommands().setPathProposals(std::nullopt);
    QDialog::reject();
}

// QDialog sends Escape and the window's close button here, so the proposals are dropped on those
// ways out too.
void ResetPathsSheet::reject()
{
    cancel();
}

} // namespace Trovella
