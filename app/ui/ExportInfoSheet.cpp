/*
 * A dialog that shows what an export would contain and asks whether thumbnails go along. It writes
 * nothing itself: its buttons only accept or reject, and includesThumbnails() gives the choice.
 * The item count and scope are set once from the plan, while the estimate and the explanation
 * depend on the checkbox and are rewritten by refresh on each toggle.
 */
#include "ExportInfoSheet.h"

#include "SecondaryLabel.h"

#include "Branwick/MediaFormat.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace Trovella {

ExportInfoSheet::ExportInfoSheet(const ExportPlan& plan, QWidget* parent)
    : QDialog(parent)
    , m_plan(plan)
{
    setObjectName(QStringLiteral("exportInfoSheet"));
    setWindowTitle(QStringLiteral("Export Information"));
    setFixedWidth(sheetWidth);

    auto* title = new QLabel(QStringLiteral("Export Information"), this);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    auto* intro = secondaryLabel(QStringLiteral("Everything the catalogue knows about each item, as one JSON file "
                                                "\u2014 the pictures themselves stay where they are."),
        this);
    // The sheet's width is fixed, so long text has to wrap and grow downwards. The scope and the
    // explanation wrap for the same reason.
    intro->setWordWrap(true);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(title);
    header->addWidget(intro);

    auto* box = new QGroupBox(this);
    auto* values = new QFormLayout(box);
    values->setContentsMargins(4, 4, 4, 4);
    values->setVerticalSpacing(8);
    auto* scope = new QLabel(plan.scope, box);
    scope->setWordWrap(true);
    // QLocale writes the number the user's way, for example 12,500 with English grouping.
    m_count = new QLabel(QLocale().toString(qlonglong(plan.itemIDs.size())), box);
    m_count->setObjectName(QStringLiteral("itemCount"));
    // In the sheet's own font, whose digits are all one width: a fixed-pitch font would also widen
    // the space before the unit to a digit's width.
    m_estimate = new QLabel(box);
    m_estimate->setObjectName(QStringLiteral("estimatedSize"));
    values->addRow(QStringLiteral("Scope"), scope);
    values->addRow(QStringLiteral("Items"), m_count);
    values->addRow(QStringLiteral("Estimated size"), m_estimate);

    m_thumbnails = new QCheckBox(QStringLiteral("Include thumbnails"), this);
    // Starts empty because refresh supplies the text, so the wording for both states is kept in
    // one place.
    m_explanation = secondaryLabel(QString(), this);
    m_explanation->setWordWrap(true);
    QFont caption = m_explanation->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_explanation->setFont(caption);
    auto* choice = new QVBoxLayout;
    choice->setSpacing(4);
    choice->addWidget(m_thumbnails);
    choice->addWidget(m_explanation);
    connect(m_thumbnails, &QCheckBox::toggled, this, &ExportInfoSheet::refresh);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* exportButton = new QPushButton(QStringLiteral("Export\u2026"), this);
    exportButton->setObjectName(QStringLiteral("export"));
    // As the default button, it lets Return accept the sheet.
    exportButton->setDefault(true);
    exportButton->setAutoDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(exportButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(exportButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addLayout(header);
    layout->addWidget(box);
    layout->addLayout(choice);
    layout->addLayout(buttons);
    // Fills the estimate and the explanation for the initial state, since toggled fires only on a
    // change. It needs m_thumbnails, m_estimate and m_explanation to exist.
    refresh();
}

bool ExportInfoSheet::includesThumbnails() const
{
    return m_thumbnails->isChecked();
}

// A flat 2000 bytes per item plus the plan's metadata, and a third more than the thumbnail bytes
// if those are included. With 100 items, 50,000 metadata bytes and 300,000 thumbnail bytes this
// gives 250,000 without thumbnails and 650,000 with them.
std::int64_t ExportInfoSheet::estimatedBytes(const ExportPlan& plan, bool includesThumbnails)
{
    std::int64_t bytes = std::int64_t(plan.itemIDs.size()) * 2000 + plan.metadataBytes;
    // Multiplying comes before dividing because this is integer arithmetic: 100 * 4 / 3 is 133,
    // while 4 / 3 on its own would be 1 and add nothing for the growth.
    if (includesThumbnails)
        bytes += plan.thumbnailBytes * 4 / 3;
    return bytes;
}

QString ExportInfoSheet::estimatedSizeText() const
{
    return m_estimate->text();
}

QString ExportInfoSheet::explanationText() const
{
    return m_explanation->text();
}

QString ExportInfoSheet::itemCountText() const
{
    return m_count->text();
}

void ExportInfoSheet::refresh()
{
    const bool thumbnails = includesThumbnails();
    // If no size text can be made for the estimate, the field is left blank.
    m_estimate->setText(Branwick::MediaFormat::fileSize(estimatedBytes(m_plan, thumbnails)).value_or(QString()));
    m_explanation->setText(thumbnails ? QStringLiteral("The catalogue's own thumbnails travel inside the file, so it "
                                                       "still shows the pictures with every source disconnected.")
                                      : QStringLiteral("Without them the file is small and text-only."));
}

} // namespace Trovella
