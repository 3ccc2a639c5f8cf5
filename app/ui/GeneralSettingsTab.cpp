#include "GeneralSettingsTab.h"

#include "SettingsControls.h"

#include "Branwick/MapTileTemplate.h"

#include "SolletUI/UpdateViews.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

    QVBoxLayout* mapRows = nullptr;
    layout->addWidget(settingsSection(QStringLiteral("Map"), this, &mapRows));
    const QString mapKey = QLatin1String(Branwick::MapTileTemplate::preferenceKey);
    m_mapTiles = new QLineEdit(m_preferences.value(mapKey).toString(), this);
    m_mapTiles->setPlaceholderText(QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png"));
    m_mapTiles->setClearButtonEnabled(true);
    auto* mapRow = new QHBoxLayout;
    mapRow->addWidget(new QLabel(QStringLiteral("Map tiles:"), this));
    mapRow->addWidget(m_mapTiles, 1);
    mapRows->addLayout(mapRow);
    m_mapTilesWarning
        = settingsCaption(QStringLiteral("Tiles need an http or https address with {z}, {x} and {y} in it."), this);
    m_mapTilesWarning->setStyleSheet(QStringLiteral("color: #c0392b;"));
    QSizePolicy keepRoom = m_mapTilesWarning->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_mapTilesWarning->setSizePolicy(keepRoom);
    mapRows->addWidget(m_mapTilesWarning);
    mapRows->addWidget(settingsCaption(
        QStringLiteral("Without an address the maps show the coastlines installed on this computer. Tiles are "
                       "downloaded from the address as they are needed and kept in your cache folder."),
        this));
    const auto checkPattern = [this](const QString& text) {
        m_mapTilesWarning->setVisible(!text.trimmed().isEmpty() && !Branwick::MapTileTemplate::parse(text).has_value());
    };
    checkPattern(m_mapTiles->text());
    connect(m_mapTiles, &QLineEdit::textChanged, this, [this, mapKey, checkPattern](const QString& text) {
        m_preferences.setValue(mapKey, text.trimmed());
        checkPattern(text);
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
