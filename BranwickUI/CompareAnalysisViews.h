#pragma once

// The small read-only panels that float over an image in the viewer: the red, green and blue
// histogram, the pixel inspector (a magnified square around the pointer and the pixel's colour),
// the clipping legend and the editor of the clipping thresholds it opens. Each says "of the
// preview" when it describes the stored thumbnail standing in for the file. Panels are drawn on
// black at 55 % opacity.
//
// Thread affinity: GUI thread only. Owned by their parent widget.

#include "Branwick/ImageAnalysis.h"
#include "Branwick/ViewerImage.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSettings;
class QSlider;

namespace BranwickUI {

// Preference keys and defaults of the clipping thresholds, shared by every clipping warning.
namespace ClippingThresholds {
inline const QString highlightKey = QStringLiteral("compareHighlightThreshold");
inline const QString shadowKey = QStringLiteral("compareShadowThreshold");
inline constexpr double defaultHighlight = 250;
inline constexpr double defaultShadow = 5;
double highlight(const QSettings* settings);
double shadow(const QSettings* settings);
} // namespace ClippingThresholds

class HistogramPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistogramPanel(QWidget* parent = nullptr);
    void setHistogram(const Branwick::ImageAnalysis::Histogram& histogram);
    void setDescribesStandIn(bool standIn);
    // "3% in shadows, 12% in highlights", from the red channel's lowest and highest 16 bins.
    static QString summary(const Branwick::ImageAnalysis::Histogram& histogram);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Branwick::ImageAnalysis::Histogram m_histogram = Branwick::ImageAnalysis::Histogram::empty();
    bool m_standIn = false;
};

class PixelInspectorPanel : public QWidget {
    Q_OBJECT
public:
    explicit PixelInspectorPanel(QWidget* parent = nullptr);
    // The square of pixels around the pointer (at its own size) and the pointed pixel's colour.
    void setContent(const QImage& crop, std::optional<Branwick::ImageAnalysis::Color> color);
    // The 28-pixel square and the colour at a fraction of the image; empty without either.
    void inspect(const Branwick::ViewerImage* image, std::optional<QPointF> fraction);
    void setDescribesStandIn(bool standIn);
    QSize sizeHint() const override;
    // "255 128 0", or "Move over an image" without a colour.
    QString readout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_crop;
    std::optional<Branwick::ImageAnalysis::Color> m_color;
    bool m_standIn = false;
};

// Sliders for both thresholds and a Reset button; writes go straight to the preferences and are
// announced through changed().
class ClippingThresholdsView : public QWidget {
    Q_OBJECT
public:
    ClippingThresholdsView(QSettings* settings, QWidget* parent = nullptr);
    QSlider* highlightSlider() const { return m_highlight; }
    QSlider* shadowSlider() const { return m_shadow; }
    QPushButton* resetButton() const { return m_reset; }

Q_SIGNALS:
    void changed();

private:
    void refresh();
    void write(const QString& key, double value);

    QSettings* m_settings;
    QSlider* m_highlight = nullptr;
    QSlider* m_shadow = nullptr;
    QLabel* m_highlightValue = nullptr;
    QLabel* m_shadowValue = nullptr;
    QLabel* m_highlightCaption = nullptr;
    QLabel* m_shadowCaption = nullptr;
    QPushButton* m_reset = nullptr;
};

// The clipping mask of an analysis buffer as an overlay image that owns its pixels; null when
// nothing is clipped.
QImage clippingOverlay(const Branwick::ImageAnalysis::Buffer& buffer, std::uint8_t highlight, std::uint8_t shadow);

// Opens the thresholds in a popup below anchor, or above it near the screen's bottom edge, always
// inside the screen; changed runs after each write. Returns the popup, which deletes itself on
// closing.
QWidget* showClippingThresholds(QSettings* settings, QWidget* anchor, std::function<void()> changed);

// The legend of the clipping colours; a click opens the thresholds in a popup.
class ClippingLegendChip : public QWidget {
    Q_OBJECT
public:
    ClippingLegendChip(QSettings* settings, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // Opens the thresholds popup (what a click does) and returns it.
    QWidget* showThresholds();

Q_SIGNALS:
    void thresholdsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QSettings* m_settings;
};

} // namespace BranwickUI
