/*
 * Checks how an appearance setting is named, read from the preferences and applied to the whole
 * application. A stored value passes through applyStoredAppearance() into the application palette
 * and the notifier's current setting; a value that is not known ends as the system setting. Style,
 * palette and notifier outlive a single test, so the tests that apply a setting share a fixture
 * that goes back to the system setting when it is destroyed.
 */
#include "ToolkitTestSupport.h"

#include "BranwickUI/AppStyle.h"
#include "BranwickUI/AppearanceSetting.h"
#include "BranwickUI/LightboxStage.h"

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>

#include <gtest/gtest.h>

using BranwickUI::AppearanceSetting;

namespace {

TEST(AppearanceSetting, RawValuesAndKey)
{
    EXPECT_EQ(BranwickUI::appearanceStorageKey(), QStringLiteral("appearanceSetting"));
    // A round trip through the raw string, so a listed setting that cannot be read back from what
    // it is stored as fails here.
    for (AppearanceSetting setting : BranwickUI::allAppearanceSettings)
        EXPECT_EQ(BranwickUI::appearanceSettingFromRaw(BranwickUI::rawValue(setting)), setting);
    EXPECT_EQ(BranwickUI::rawValue(AppearanceSetting::lightbox), QStringLiteral("lightbox"));
    EXPECT_EQ(BranwickUI::title(AppearanceSetting::lightbox), QStringLiteral("Lightbox"));
    EXPECT_TRUE(BranwickUI::isLightbox(AppearanceSetting::lightbox));
    EXPECT_FALSE(BranwickUI::isLightbox(AppearanceSetting::dark));
    EXPECT_EQ(BranwickUI::LightboxStage::color(), QColor::fromRgbF(58 / 255.0f, 58 / 255.0f, 58 / 255.0f));
}

// Without a value in stored the key is never written, which is how the case of a fresh
// installation is told apart from a stored value that is not recognised.
struct StoredCase {
    std::optional<QVariant> stored;
    AppearanceSetting expected;
};

class StoredAppearance : public testing::TestWithParam<StoredCase> { };

TEST_P(StoredAppearance, ReadsOnlyRawValues)
{
    ToolkitTest::Preferences preferences;
    if (GetParam().stored)
        preferences.settings.setValue(QStringLiteral("appearanceSetting"), *GetParam().stored);
    EXPECT_EQ(BranwickUI::storedAppearance(preferences.settings), GetParam().expected);
    // Reading writes nothing back.
    EXPECT_EQ(preferences.settings.contains(QStringLiteral("appearanceSetting")), GetParam().stored.has_value());
}

// QVariant::toString() turns a string list with one element into that element, so the list holding
// "dark" would pass for the dark setting if the value were merely converted. Expecting the system
// setting there pins down that the stored type counts too.
INSTANTIATE_TEST_SUITE_P(Values, StoredAppearance,
    testing::Values(StoredCase { std::nullopt, AppearanceSetting::system },
        StoredCase { QVariant(QStringLiteral("dark")), AppearanceSetting::dark },
        StoredCase { QVariant(QStringLiteral("lightbox")), AppearanceSetting::lightbox },
        StoredCase { QVariant(QStringLiteral("Dark")), AppearanceSetting::system }, // a title, not a raw value
        StoredCase { QVariant(QStringLiteral("")), AppearanceSetting::system },
        StoredCase { QVariant(QStringList { QStringLiteral("dark") }), AppearanceSetting::system }));

// Leaves the application as the other tests expect it.
class AppliedAppearance : public testing::Test {
protected:
    ~AppliedAppearance() override { BranwickUI::applyAppearance(AppearanceSetting::system); }
};

TEST_F(AppliedAppearance, DarkAndLightboxShareThePaletteAndEachApplyIsAnnounced)
{
    // Connected before the first apply, because the count at the end includes it.
    QSignalSpy applied(&BranwickUI::AppearanceNotifier::instance(), &BranwickUI::AppearanceNotifier::applied);

    BranwickUI::applyAppearance(AppearanceSetting::dark);
    const auto* style = qobject_cast<BranwickUI::AppStyle*>(QApplication::style());
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
    // Taken as a copy now, since the next apply replaces the application palette it is compared
    // with.
    const QColor darkWindow = QApplication::palette().color(QPalette::Window);
    EXPECT_LT(darkWindow.lightnessF(), 0.3);

    BranwickUI::applyAppearance(AppearanceSetting::lightbox);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), darkWindow);
    EXPECT_EQ(BranwickUI::AppearanceNotifier::instance().current(), AppearanceSetting::lightbox);

    BranwickUI::applyAppearance(AppearanceSetting::light);
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.7);

    // Dark, lightbox and light make three announcements, although the second left the window
    // colour as it was. The assertion stops the test here on a shorter list, before at(1) reads
    // from it.
    ASSERT_EQ(applied.count(), 3);
    EXPECT_EQ(applied.at(1).at(0).value<AppearanceSetting>(), AppearanceSetting::lightbox);
}

TEST_F(AppliedAppearance, StoredSettingIsAppliedAndSystemHandsThePaletteBack)
{
    ToolkitTest::Preferences preferences;
    preferences.settings.setValue(QStringLiteral("appearanceSetting"), QStringLiteral("dark"));
    BranwickUI::applyStoredAppearance(preferences.settings);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), BranwickUI::darkPalette().color(QPalette::Window));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_SetPalette));

    // Starts from the dark palette applied above, so the checks below show it being given up, not
    // merely never set. The unknown value itself must stay in the preferences.
    preferences.settings.setValue(QStringLiteral("appearanceSetting"), QStringLiteral("sepia"));
    BranwickUI::applyStoredAppearance(preferences.settings);
    EXPECT_EQ(BranwickUI::AppearanceNotifier::instance().current(), AppearanceSetting::system);
    // The platform's palette again, following the platform from now on.
    EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_SetPalette));
    EXPECT_EQ(preferences.settings.value(QStringLiteral("appearanceSetting")).toString(), QStringLiteral("sepia"));
}

} // namespace
