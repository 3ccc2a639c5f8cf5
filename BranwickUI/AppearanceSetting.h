#pragma once

// The application-wide light or dark appearance the user chooses, stored as a preference and
// applied to the whole application: the Fusion style with a light or a dark palette, or the
// platform's palette for "system". Lightbox is the dark appearance; the views that honour it paint
// LightboxStage behind their content.
//
// Thread affinity: GUI thread only (apply() changes the application palette).

#include <QObject>
#include <QString>

#include <array>
#include <optional>

class QPalette;
class QSettings;

namespace BranwickUI {

enum class AppearanceSetting { system, light, dark, lightbox };

// In the settings window's order.
inline constexpr std::array<AppearanceSetting, 4> allAppearanceSettings { AppearanceSetting::system,
    AppearanceSetting::light, AppearanceSetting::dark, AppearanceSetting::lightbox };

// The preference key every reader and writer uses: "appearanceSetting".
QString appearanceStorageKey();

// "system", "light", "dark", "lightbox": the stored form.
QString rawValue(AppearanceSetting setting);
// Only the four raw texts, exactly (a title such as "Dark" gives none).
std::optional<AppearanceSetting> appearanceSettingFromRaw(const QString& raw);
// "System", "Light", "Dark", "Lightbox".
QString title(AppearanceSetting setting);
inline bool isLightbox(AppearanceSetting setting)
{
    return setting == AppearanceSetting::lightbox;
}

// What the preferences hold; nothing stored, or anything but a raw value, reads as system.
AppearanceSetting storedAppearance(const QSettings& settings);

// The palettes the Fusion style is given for light and for dark (and lightbox).
QPalette lightPalette();
QPalette darkPalette();

// Makes the application use the Fusion style and the setting's palette (the platform's own palette
// for system), then announces it through AppearanceNotifier. Requires: a QApplication.
void applyAppearance(AppearanceSetting setting);
// applyAppearance() of the stored setting; writes nothing back. Called once at launch, before any
// window is shown.
void applyStoredAppearance(const QSettings& settings);

// Announces every applied setting, so that views which paint the lightbox stage repaint at once.
// One per process; lives as long as the process.
class AppearanceNotifier : public QObject {
    Q_OBJECT
public:
    static AppearanceNotifier& instance();
    // The setting last applied; system before the first call.
    AppearanceSetting current() const { return m_current; }

Q_SIGNALS:
    void applied(BranwickUI::AppearanceSetting setting);

private:
    AppearanceNotifier() = default;
    friend void applyAppearance(AppearanceSetting setting);
    AppearanceSetting m_current = AppearanceSetting::system;
};

} // namespace BranwickUI
