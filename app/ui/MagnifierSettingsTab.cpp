/*
 * Builds a settings page from two segmented pickers and a check box, and reads their values from
 * QSettings with defaults. The constructor sets each control from its static stored function, then
 * connects it to a handler that writes the user's choice straight to the preferences. The pickers
 * work with positions in Branwick's arrays while the preferences hold raw values, so a position is
 * never stored.
 */
#include "MagnifierSettingsTab.h"

#include "SettingsControls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace Trovella {

using Branwick::MagnifierCoverage;
using Branwick::MagnifierStyle;

namespace {

// A value missing from the array gives the array's size, such as 3 for three entries, which is no
// valid position; the arrays must therefore hold each value that a stored function can return.
template <class Array, class Value> int indexOf(const Array& values, Value value)
{
    return int(std::find(values.begin(), values.end(), value) - values.begin());
}

QHBoxLayout* titled(const QString& title, QWidget* control, QWidget* parent)
{
    // The row has no parent yet, so the caller must add it to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(title, parent));
    row->addWidget(control, 1);
    return row;
}

} // namespace

MagnifierStyle MagnifierSettingsTab::storedStyle(const QSettings& preferences)
{
    return Branwick::magnifierStyleFromRaw(preferences.value(Branwick::magnifierStyleKey).toString())
        .value_or(MagnifierStyle::glass);
}

MagnifierCoverage MagnifierSettingsTab::storedCoverage(const QSettings& preferences)
{
    // toLongLong() gives 0 for a missing or non-numeric value, and only the flag tells that from a
    // stored 0. A stored "big" leaves the flag false and ends as standard, as does a number that
    // magnifierCoverageFromRaw() rejects.
    bool isNumber = false;
    const long long raw = preferences.value(Branwick::magnifierCoverageKey).toLongLong(&isNumber);
    return (isNumber ? Branwick::magnifierCoverageFromRaw(raw) : std::nullopt).value_or(MagnifierCoverage::standard);
}

bool MagnifierSettingsTab::storedShowsPixelColour(const QSettings& preferences)
{
    return preferences.value(magnifierPixelColourKey, true).toBool();
}

QString MagnifierSettingsTab::coverageCaption(MagnifierCoverage coverage)
{
    // The help text lands inside a sentence; the piece after it supplies the full stop.
    return QStringLiteral("How much of the picture the Media view's magnifier (Image \u25B8 Show Magnifier) covers "
                          "\u2014 ")
        + Branwick::help(coverage)
        + QStringLiteral(". The magnification is the same at every size: 200 % is 200 % whatever the glass, so a "
                         "larger glass shows more of the picture at the same scale.");
}

MagnifierSettingsTab::MagnifierSettingsTab(QSettings& preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    auto* layout = new QVBoxLayout(this);
    QVBoxLayout* rows = nullptr;
    layout->addWidget(settingsSection(QStringLiteral("Magnifier"), this, &rows));

    QStringList styles;
    for (MagnifierStyle style : Branwick::allMagnifierStyles)
        styles.append(Branwick::title(style));
    m_style = new SegmentedControl(styles, this);
    m_style->setCurrentIndex(indexOf(Branwick::allMagnifierStyles, storedStyle(m_preferences)));
    rows->addLayout(titled(QStringLiteral("Style:"), m_style, this));
    rows->addWidget(settingsCaption(
        QStringLiteral("Glass is a circle that follows the pointer. Palette is a floating inspector with the RGB "
                       "values and coordinates of the pixel under the pointer. Holding Alt as you switch the "
                       "magnifier on (Alt-click on the loupe button, or Alt with the magnifier key) uses the other "
                       "style just that once."),
        this));
    // The index follows the order in which the titles were appended, which is the array's, so it
    // leads back to the style.
    connect(m_style, &SegmentedControl::chosen, this, [this](int index) {
        m_preferences.setValue(
            Branwick::magnifierStyleKey, Branwick::rawValue(Branwick::allMagnifierStyles[std::size_t(index)]));
    });

    QStringList coverages;
    for (MagnifierCoverage coverage : Branwick::allMagnifierCoverages)
        coverages.append(Branwick::title(coverage));
    m_coverage = new SegmentedControl(coverages, this);
    const MagnifierCoverage coverage = storedCoverage(m_preferences);
    m_coverage->setCurrentIndex(indexOf(Branwick::allMagnifierCoverages, coverage));
    rows->addLayout(titled(QStringLiteral("Glass size:"), m_coverage, this));
    m_coverageCaption = settingsCaption(coverageCaption(coverage), this);
    rows->addWidget(m_coverageCaption);
    connect(m_coverage, &SegmentedControl::chosen, this, [this](int index) {
        const MagnifierCoverage chosen = Branwick::allMagnifierCoverages[std::size_t(index)];
        m_preferences.setValue(Branwick::magnifierCoverageKey, Branwick::rawValue(chosen));
        m_coverageCaption->setText(coverageCaption(chosen));
    });

    m_pixelColour = new QCheckBox(QStringLiteral("Show pixel colour"), this);
    // Set before the connection below: ticking a new, unticked box emits toggled(), which would
    // otherwise write the default into the preferences as if the user had chosen it.
    m_pixelColour->setChecked(storedShowsPixelColour(m_preferences));
    rows->addWidget(m_pixelColour);
    rows->addWidget(settingsCaption(QStringLiteral("The Magnifier Palette's centre square and RGB readout for the "
                                                   "pixel under the pointer. The X/Y coordinates always show."),
        this));
    connect(m_pixelColour, &QCheckBox::toggled, this,
        [this](bool on) { m_preferences.setValue(magnifierPixelColourKey, on); });

    layout->addStretch(1);
}

} // namespace Trovella
