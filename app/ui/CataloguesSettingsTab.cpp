/*
 * Lets the user choose two preferences, and counts, measures and deletes the unsaved catalogues
 * that no window has open. The pickers write to the preferences as soon as the user chooses an
 * entry. The rest runs on a count, a byte total and a measurement number: refreshAbandoned() lists
 * the packages, sets the count at once and has the sizes added up in the background, and
 * updateAbandoned() carries the result to the label and the button. Showing the tab starts a
 * refresh, and so does a confirmed deletion.
 */
#include "CataloguesSettingsTab.h"

#include "SettingsControls.h"

#include "app/session/Asker.h"
#include "app/session/BackgroundTask.h"
#include "app/session/CatalogueSession.h"
#include "app/session/CatalogueSize.h"
#include "app/session/ScratchCatalogues.h"
#include "app/session/ScratchSweepPolicy.h"
#include "app/session/ThumbnailTier.h"

#include "Branwick/MediaFormat.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace Trovella {

namespace {

// The switch has no default case, so a compiler that checks enum switches can point at a policy
// added without a title. The empty string at the end is reached only by a value outside the listed
// ones.
QString autoDeleteTitle(ScratchSweepPolicy policy)
{
    switch (policy) {
    case ScratchSweepPolicy::week:
        return QStringLiteral("1 Week");
    case ScratchSweepPolicy::month:
        return QStringLiteral("1 Month");
    case ScratchSweepPolicy::quarter:
        return QStringLiteral("3 Months");
    case ScratchSweepPolicy::never:
        return QStringLiteral("Never");
    }
    return {};
}

} // namespace

// The returned function captures nothing and looks up the directory and the live sessions on each
// call, so a later call also sees windows opened in the meantime.
CataloguesSettingsTab::OrphanLister CataloguesSettingsTab::defaultOrphanLister()
{
    return [] {
        const std::optional<QString> directory = ScratchCatalogues::scratchDirectory();
        if (!directory)
            return QStringList {};
        QStringList inUse;
        // Scratch packages of live sessions are passed on as in use, which keeps an open catalogue
        // out of the list offered for deletion.
        for (CatalogueSession* session : CatalogueSession::liveSessions()) {
            if (session->scratchURL())
                inUse.append(*session->scratchURL());
        }
        return ScratchCatalogues::orphanedScratchCatalogues(*directory, inUse);
    };
}

CataloguesSettingsTab::CataloguesSettingsTab(
    QSettings& preferences, Asker* asker, OrphanLister orphans, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_asker(asker)
    , m_orphans(std::move(orphans))
{
    auto* layout = new QVBoxLayout(this);

    QVBoxLayout* rows = nullptr;
    layout->addWidget(settingsSection(QStringLiteral("New Catalogues"), this, &rows));
    m_tier = new QComboBox(this);
    for (ThumbnailTier tier : allThumbnailTiers)
        m_tier->addItem(QStringLiteral("%1 (%2 px)").arg(title(tier)).arg(pixelSize(tier)), pixelSize(tier));
    // The pixel size is both the entry's data and the stored value, so it also finds the current
    // entry. findData() gives -1 for a size no entry has, and the picker then shows no choice.
    m_tier->setCurrentIndex(m_tier->findData(pixelSize(defaultThumbnailTier(m_preferences))));
    auto* tierForm = new QFormLayout;
    tierForm->addRow(QStringLiteral("Thumbnail size:"), m_tier);
    rows->addLayout(tierForm);
    rows->addWidget(settingsCaption(QStringLiteral("Applies to catalogues created after changing this. Existing "
                                                   "catalogues keep their own size (View \u25B8 Thumbnail Size)."),
        this));
    // activated is emitted for a choice by the user, not for setCurrentIndex(), so filling the
    // picker never writes a preference.
    connect(m_tier, &QComboBox::activated, this,
        [this](int index) { m_preferences.setValue(defaultThumbnailTierKey, m_tier->itemData(index).toInt()); });

    // The same pointer is handed in again: rows added from here on go to this second section.
    layout->addWidget(settingsSection(QStringLiteral("Unsaved Catalogues"), this, &rows));
    auto* form = new QFormLayout;
    m_disk = new QLabel(diskSummary(), this);
    form->addRow(QStringLiteral("On disk"), m_disk);
    m_autoDelete = new QComboBox(this);
    for (ScratchSweepPolicy policy : allScratchSweepPolicies)
        m_autoDelete->addItem(autoDeleteTitle(policy), rawValue(policy));
    m_autoDelete->setCurrentIndex(m_autoDelete->findData(rawValue(currentScratchSweepPolicy(m_preferences))));
    form->addRow(QStringLiteral("Auto-delete after:"), m_autoDelete);
    rows->addLayout(form);
    connect(m_autoDelete, &QComboBox::activated, this,
        [this](int index) { m_preferences.setValue(scratchSweepPolicyKey, m_autoDelete->itemData(index).toInt()); });
    m_delete = new QPushButton(QStringLiteral("Delete Unsaved Catalogues\u2026"), this);
    connect(m_delete, &QPushButton::clicked, this, &CataloguesSettingsTab::confirmDeleteAbandoned);
    rows->addWidget(m_delete, 0, Qt::AlignLeft);
    rows->addWidget(settingsCaption(
        QStringLiteral("Catalogues you never saved are kept temporarily in the app's own storage and deleted "
                       "automatically once older than the age above. Choose \u201CNever\u201D to keep them until you "
                       "delete them yourself with the button. Open windows are never touched."),
        this));
    layout->addStretch(1);
    // Needs both the label and the button to exist. The count is still 0 here, so the button
    // starts disabled until a refresh finds something.
    updateAbandoned();
}

// The count alone decides between "None" and numbers. While a measurement runs, a new count can
// stand beside the earlier size, and a size without a text leaves the parentheses empty.
QString CataloguesSettingsTab::diskSummary() const
{
    if (m_abandonedCount < 1)
        return QStringLiteral("None");
    return QStringLiteral("%1 (%2)")
        .arg(m_abandonedCount)
        .arg(Branwick::MediaFormat::fileSize(m_abandonedBytes).value_or(QString()));
}

void CataloguesSettingsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshAbandoned();
}

void CataloguesSettingsTab::refreshAbandoned()
{
    const QStringList packages = m_orphans ? m_orphans() : QStringList {};
    m_abandonedCount = int(packages.size());
    // Raised before the check for an empty list, so that an empty result also outdates a running
    // measurement. Example: refresh 1 measures three packages, refresh 2 finds none and sets 0
    // bytes; the late total carries 1, the member is 2, and the total is dropped.
    const std::uint64_t measurement = ++m_measurement;
    if (packages.isEmpty()) {
        m_abandonedBytes = 0;
        updateAbandoned();
        return;
    }
    // The previous size stays on screen until the new one is in.
    updateAbandoned();
    // The measuring lambda works on its own copy of the list and never touches the tab; only the
    // second lambda reads and writes members.
    runDetached<std::int64_t>(
        this,
        [packages] {
            std::int64_t total = 0;
            for (const QString& package : packages)
                total += directorySize(package);
            return total;
        },
        [this, measurement](std::future<std::int64_t> total) {
            if (measurement != m_measurement)
                return;
            // get() rethrows an exception stored in the future, so the old size would then stay.
            m_abandonedBytes = total.get();
            updateAbandoned();
        });
}

void CataloguesSettingsTab::confirmDeleteAbandoned()
{
    // Listed again: a window may have taken one of them since the tab counted.
    const QStringList packages = m_orphans ? m_orphans() : QStringList {};
    // Without an asker nothing is deleted, since nobody could confirm it.
    if (packages.isEmpty() || !m_asker)
        return;
    const Question question { QStringLiteral("Delete %1 unsaved catalogue%2?")
                                  .arg(packages.size())
                                  .arg(packages.size() == 1 ? QString() : QStringLiteral("s")),
        QStringLiteral("Their imported thumbnails and metadata will be deleted (the original media files are not "
                       "touched). This cannot be undone."),
        { QStringLiteral("Delete"), QStringLiteral("Cancel") } };
    // The answer is compared with the position of "Delete" in the list of buttons. Changing their
    // order means changing this number too.
    if (m_asker->ask(question) != 0)
        return;
    for (const QString& package : packages)
        ScratchCatalogues::removePackage(package);
    // Lists anew instead of subtracting, so a package that is still there after the loop is
    // counted again.
    refreshAbandoned();
}

void CataloguesSettingsTab::updateAbandoned()
{
    m_disk->setText(diskSummary());
    m_delete->setEnabled(m_abandonedCount > 0);
}

} // namespace Trovella
