#include "ImportCriteriaSheet.h"

#include "app/model/ImportCriteria.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QVBoxLayout>

namespace Trovella {

ImportCriteriaSheet::ImportCriteriaSheet(int itemCount, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Import Criteria"));
    auto* intro = new QLabel(itemCount == 1
            ? QStringLiteral("Import only what matches, from the chosen item:")
            : QStringLiteral("Import only what matches, from the %1 chosen items:").arg(itemCount),
        this);
    m_name = new QLineEdit(this);
    m_name->setPlaceholderText(QStringLiteral("Any name"));
    m_images = new QCheckBox(QStringLiteral("Images"), this);
    m_videos = new QCheckBox(QStringLiteral("Videos"), this);
    m_audio = new QCheckBox(QStringLiteral("Audio"), this);
    for (QCheckBox* kind : { m_images, m_videos, m_audio })
        kind->setChecked(true);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(m_images);
    kinds->addWidget(m_videos);
    kinds->addWidget(m_audio);
    m_minimumKB = new QSpinBox(this);
    m_minimumKB->setRange(0, 100000000);
    m_minimumKB->setSuffix(QStringLiteral(" KB"));
    m_minimumKB->setSpecialValueText(QStringLiteral("Any size"));
    m_limitDate = new QCheckBox(QStringLiteral("Modified on or after"), this);
    m_modifiedAfter = new QDateEdit(QDate::currentDate(), this);
    m_modifiedAfter->setCalendarPopup(true);
    m_modifiedAfter->setEnabled(false);
    connect(m_limitDate, &QCheckBox::toggled, m_modifiedAfter, &QWidget::setEnabled);
    auto* date = new QHBoxLayout;
    date->addWidget(m_limitDate);
    date->addWidget(m_modifiedAfter);
    m_subfolders = new QCheckBox(QStringLiteral("Include subfolders"), this);
    m_subfolders->setChecked(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name contains:"), m_name);
    form->addRow(QStringLiteral("Kinds:"), kinds);
    form->addRow(QStringLiteral("At least:"), m_minimumKB);
    form->addRow(date);
    form->addRow(m_subfolders);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

ImportCriteria ImportCriteriaSheet::criteria() const
{
    ImportCriteria criteria;
    const QString name = m_name->text().trimmed();
    if (!name.isEmpty())
        criteria.nameContains = name;
    std::set<Branwick::MediaKind> kinds;
    if (m_images->isChecked())
        kinds.insert(Branwick::MediaKind::image);
    if (m_videos->isChecked())
        kinds.insert(Branwick::MediaKind::video);
    if (m_audio->isChecked())
        kinds.insert(Branwick::MediaKind::audio);
    if (kinds.size() != 3)
        criteria.kinds = kinds;
    if (m_minimumKB->value() > 0)
        criteria.minFileSize = std::int64_t(m_minimumKB->value()) * 1000;
    if (m_limitDate->isChecked()) {
        const QDateTime start(m_modifiedAfter->date(), QTime(0, 0), QTimeZone::systemTimeZone());
        criteria.modifiedAfter = Branwick::Date { double(start.toSecsSinceEpoch()) };
    }
    criteria.includeSubfolders = m_subfolders->isChecked();
    return criteria;
}

} // namespace Trovella
