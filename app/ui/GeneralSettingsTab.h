#pragma once

// The General tab of the settings window: the application's appearance, written to
// "appearanceSetting" and applied to the whole application as soon as it is chosen; the address
// pattern of the map's tiles ("mapTileURLTemplate", none by default), kept as typed and flagged
// while the maps cannot use it; below them, the shared update checker's section.
// Thread affinity: GUI thread only. Owned by the settings window; the preferences outlive it.

#include "BranwickUI/AppearanceSetting.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QSettings;
class QVBoxLayout;

namespace SolletUI {
class UpdateSettingsSection;
}

namespace Trovella {

class SegmentedControl;

class GeneralSettingsTab : public QWidget {
    Q_OBJECT
public:
    GeneralSettingsTab(QSettings& preferences, QWidget* parent = nullptr);

    BranwickUI::AppearanceSetting appearance() const;
    SegmentedControl* appearancePicker() const { return m_appearance; }
    SolletUI::UpdateSettingsSection* updates() const { return m_updates; }
    QLineEdit* mapTilesField() const { return m_mapTiles; }
    // Shown while the field holds a pattern that the maps refuse.
    QLabel* mapTilesWarning() const { return m_mapTilesWarning; }

private:
    QSettings& m_preferences;
    SegmentedControl* m_appearance = nullptr;
    SolletUI::UpdateSettingsSection* m_updates = nullptr;
    QLineEdit* m_mapTiles = nullptr;
    QLabel* m_mapTilesWarning = nullptr;
};

} // namespace Trovella
