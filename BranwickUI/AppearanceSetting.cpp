/*
 * Turns a stored text into a setting, and a setting into the application's style and palette. At
 * launch applyStoredAppearance() reads the setting through storedAppearance() and passes it to
 * applyAppearance(), which can also be called directly. applyAppearance() puts the style in place,
 * then the palette, then records the setting in the one AppearanceNotifier and emits applied(), so
 * a directly connected slot finds all three already changed. Nothing here writes to the settings.
 */
#include "AppearanceSetting.h"

#include "AppStyle.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace BranwickUI {

// If this text changes, choices saved under the old key are no longer found and read as system.
QString appearanceStorageKey()
{
    return QStringLiteral("appearanceSetting");
}

QString rawValue(AppearanceSetting setting)
{
    switch (setting) {
    case AppearanceSetting::system:
        return QStringLiteral("system");
    case AppearanceSetting::light:
        return QStringLiteral("light");
    case AppearanceSetting::dark:
        return QStringLiteral("dark");
    case AppearanceSetting::lightbox:
        return QStringLiteral("lightbox");
    }
    // Without a default label a compiler can warn about an enumerator that has no case; only a
    // value outside the enum gets here.
    return {};
}

std::optional<AppearanceSetting> appearanceSettingFromRaw(const QString& raw)
{
    // Searching through rawValue() keeps reading and writing in step. A new setting is recognised
    // only once it is in allAppearanceSettings too.
    for (AppearanceSetting setting : allAppearanceSettings) {
        if (rawValue(setting) == raw)
            return setting;
    }
    return std::nullopt;
}

// Separate from rawValue(), so the wording can change without making stored choices unreadable.
QString title(AppearanceSetting setting)
{
    switch (setting) {
    case AppearanceSetting::system:
        return QStringLiteral("System");
    case AppearanceSetting::light:
        return QStringLiteral("Light");
    case AppearanceSetting::dark:
        return QStringLiteral("Dark");
    case AppearanceSetting::lightbox:
        return QStringLiteral("Lightbox");
    }
    return {};
}

AppearanceSetting storedAppearance(const QSettings& settings)
{
    // A missing key gives an invalid QVariant, which the type test below turns into system as
    // well.
    const QVariant stored = settings.value(appearanceStorageKey());
    // A number or a list stored by hand is no raw value either.
    if (stored.typeId() != QMetaType::QString)
        return AppearanceSetting::system;
    return appearanceSettingFromRaw(stored.toString()).value_or(AppearanceSetting::system);
}

QPalette lightPalette()
{
    // create() hands over ownership, hence the delete; the palette is a value and outlives the
    // style.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QPalette palette = fusion ? fusion->standardPalette() : QPalette();
    delete fusion;
    return palette;
}

QPalette darkPalette()
{
    const QColor window(0x32, 0x32, 0x32);
    const QColor base(0x26, 0x26, 0x26);
    const QColor text(0xEC, 0xEC, 0xEC);
    const QColor disabledText(0x80, 0x80, 0x80);
    const QColor accent(0x2F, 0x7F, 0xE0);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x2E, 0x2E, 0x2E));
    palette.setColor(QPalette::ToolTipBase, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x8C, 0x8C, 0x8C));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3C, 0x3C, 0x3C));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xFF, 0x5A, 0x50));
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x44));
    palette.setColor(QPalette::Mid, QColor(0x2A, 0x2A, 0x2A));
    palette.setColor(QPalette::Dark, QColor(0x1E, 0x1E, 0x1E));
    palette.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x4C, 0x9A, 0xF5));
    palette.setColor(QPalette::LinkVisited, QColor(0x9A, 0x7C, 0xF0));
    // Must follow the calls above: setColor() without a group sets the disabled group too and
    // would overwrite these greys.
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

void applyAppearance(AppearanceSetting setting)
{
    if (!qobject_cast<AppStyle*>(QApplication::style()))
        QApplication::setStyle(new AppStyle);
    switch (setting) {
    case AppearanceSetting::system:
        // A palette that sets nothing hands the application back to the platform's palette.
        QApplication::setPalette(QPalette());
        break;
    case AppearanceSetting::light:
        QApplication::setPalette(lightPalette());
        break;
    // Lightbox differs from dark only in what the notifier reports.
    case AppearanceSetting::dark:
    case AppearanceSetting::lightbox:
        QApplication::setPalette(darkPalette());
        break;
    }
    AppearanceNotifier& notifier = AppearanceNotifier::instance();
    // Set before the signal, so a slot that asks current() gets the new setting. Applying the same
    // setting twice emits twice.
    notifier.m_current = setting;
    Q_EMIT notifier.applied(setting);
}

void applyStoredAppearance(const QSettings& settings)
{
    applyAppearance(storedAppearance(settings));
}

AppearanceNotifier& AppearanceNotifier::instance()
{
    static AppearanceNotifier notifier;
    return notifier;
}

} // namespace BranwickUI
