#pragma once

// The Magnifier tab of the settings window: the magnifier's preferred style ("magnifierStyle"),
// how much of the picture the glass covers ("magnifierCoverage", with what that means in points
// and pixels) and whether the palette shows the pixel's colour ("magnifierPixelColour").
// Thread affinity: GUI thread only. Owned by the settings window; the preferences outlive it.

#include "Branwick/Magnifier.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QSettings;

namespace Trovella {

class SegmentedControl;

inline constexpr const char* magnifierPixelColourKey = "magnifierPixelColour";

class MagnifierSettingsTab : public QWidget {
    Q_OBJECT
public:
    MagnifierSettingsTab(QSettings& preferences, QWidget* parent = nullptr);

    // The stored values, with their defaults: glass, standard, shown.
    static Branwick::MagnifierStyle storedStyle(const QSettings& preferences);
    static Branwick::MagnifierCoverage storedCoverage(const QSettings& preferences);
    static bool storedShowsPixelColour(const QSettings& preferences);
    // The caption under the glass size for a coverage.
    static QString coverageCaption(Branwick::MagnifierCoverage coverage);

    SegmentedControl* stylePicker() const { return m_style; }
    SegmentedControl* coveragePicker() const { return m_coverage; }
    QLabel* coverageLabel() const { return m_coverageCaption; }
    QCheckBox* pixelColourToggle() const { return m_pixelColour; }

private:
    QSettings& m_preferences;
    SegmentedControl* m_style = nullptr;
    SegmentedControl* m_coverage = nullptr;
    QLabel* m_coverageCaption = nullptr;
    QCheckBox* m_pixelColour = nullptr;
};

} // namespace Trovella
