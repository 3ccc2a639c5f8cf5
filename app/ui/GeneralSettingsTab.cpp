#include "GeneralSettingsTab.h"

#include "SettingsControls.h"

#include "SolletUI/UpdateViews.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

namespace Trovella {

using BranwickUI::AppearanceSetting;

GeneralSettingsTab::GeneralSettingsTab(QSettings& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    auto* layout = new QVBoxLayout(this);
    QVBoxLayout* rows = nullptr;
    layout->addWidget(settingsSection({}, this, &rows));

    QStringList titles;
    for (AppearanceSetting setting : BranwickUI::allAppearanceSettings)
        titles.append(BranwickUI::title(setting));
    m_appearance = new SegmentedControl(titles, this);
    m_appearance->setCurrentIndex(int(BranwickUI::storedAppearance(m_preferences)));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Appearance:"), this));
    row->addWidget(m_appearance, 1);
    rows->addLayout(row);
    rows->addWidget(settingsCaption(
        QStringLiteral("System follows the appearance chosen for the whole desktop, including its automatic switch "
                       "between light and dark. Lightbox is the dark appearance with a neutral grey stage behind "
                       "images."),
        this));
    connect(m_appearance, &SegmentedControl::chosen, this, [this](int index) {
        const AppearanceSetting setting = BranwickUI::allAppearanceSettings[std::size_t(index)];
        m_preferences.setValue(BranwickUI::appearanceStorageKey(), BranwickUI::rawValue(setting));
        BranwickUI::applyAppearance(setting);
    });

    m_updates
        = new SolletUI::UpdateSettingsSection(Sollet::UpdateChecker::shared(), SolletUI::defaultUrlOpener(), this);
    layout->addWidget(m_updates);
    layout->addStretch(1);
}

AppearanceSetting GeneralSettingsTab::appearance() const
{
    return BranwickUI::allAppearanceSettings[std::size_t(std::max(0, m_appearance->currentIndex()))];
}

} // namespace Trovella
