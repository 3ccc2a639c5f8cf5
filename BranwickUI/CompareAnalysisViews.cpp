/*
 * Paints the histogram, pixel inspector and clipping legend, and lets the user edit the two
 * clipping thresholds. The panels keep what they are given and draw it at the next paint event.
 * The thresholds live in QSettings: a slider move goes through write() to the settings, refresh()
 * reads them back into the widgets, and changed() then tells the listener, which for a popup
 * opened from the legend emits thresholdsChanged(). The settings pointer may be null, in which
 * case the defaults apply. clippingOverlay() stands apart and gets its thresholds as arguments.
 */
#include "CompareAnalysisViews.h"

#include "MagnifierGlass.h"
#include "PopupPlacement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace BranwickUI {

using Branwick::ImageAnalysis::Histogram;

namespace {

const QColor panelBackground(0, 0, 0, 140); // black at 55 %
const QColor previewOrange(255, 149, 0);
// Shared by sizeHint() and paintEvent(), so the fixed size and the drawing stay in step.
constexpr int histogramWidth = 132;
constexpr int histogramHeight = 46;
constexpr int captionHeight = 13;

// The fallback serves for null settings, an absent key and a value that does not convert: the text
// "abc" gives the fallback, "245" gives 245. The result is not limited to a range, so 300 comes
// back as 300.
double storedThreshold(const QSettings* settings, const QString& key, double fallback)
{
    if (!settings || !settings->contains(key))
        return fallback;
    bool ok = false;
    const double value = settings->value(key).toDouble(&ok);
    return ok ? value : fallback;
}

// Leaves its font and pen set on the painter, which is why both panels call it last.
void drawCaption(QPainter& painter, const QRect& area)
{
    QFont font = painter.font();
    font.setPixelSize(9);
    painter.setFont(font);
    painter.setPen(previewOrange);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("of the preview"));
}

} // namespace

double ClippingThresholds::highlight(const QSettings* settings)
{
    return storedThreshold(settings, highlightKey, defaultHighlight);
}

double ClippingThresholds::shadow(const QSettings* settings)
{
    return storedThreshold(settings, shadowKey, defaultShadow);
}

// --- Histogram ---

HistogramPanel::HistogramPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("histogramPanel"));
    setAccessibleName(QStringLiteral("Histogram"));
    // Clicks and moves go to the widget beneath, so the panel does not interrupt a pointer
    // crossing it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void HistogramPanel::setHistogram(const Histogram& histogram)
{
    m_histogram = histogram;
    // The curves are only painted, so this text is what a screen reader has to go by.
    setAccessibleDescription(summary(histogram));
    update();
}

void HistogramPanel::setDescribesStandIn(bool standIn)
{
    if (standIn == m_standIn)
        return;
    // Set before sizeHint(), which reads it: the height is 46 without the caption and 46 + 13 + 2
    // = 61 with it. A fixed size does not follow the hint by itself, so it is set again.
    m_standIn = standIn;
    setFixedSize(sizeHint());
    update();
}

QSize HistogramPanel::sizeHint() const
{
    return QSize(histogramWidth, histogramHeight + (m_standIn ? captionHeight + 2 : 0));
}

QString HistogramPanel::summary(const Histogram& histogram)
{
    std::int64_t total = 0;
    for (const std::int64_t bin : histogram.red)
        total += bin;
    const auto percent = [&](int first, int last) -> long long {
        // Guards the division by zero and the indices up to 255; an empty or short histogram reads
        // as 0%.
        if (total <= 0 || histogram.red.size() < 256)
            return 0;
        std::int64_t sum = 0;
        for (int index = first; index <= last; ++index)
            sum += histogram.red[std::size_t(index)];
        // Each share is rounded on its own, halves away from zero: 125 of 1000 counts are 12.5 and
        // give 13.
        return std::llround(double(sum) / double(total) * 100);
    };
    return QStringLiteral("%1% in shadows, %2% in highlights").arg(percent(0, 15)).arg(percent(240, 255));
}

void HistogramPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0, 0, histogramWidth, histogramHeight);
    QPainterPath clip;
    clip.addRoundedRect(area, 3, 3);
    // The restore() below ends the rounded clip before the outline is drawn along its edge.
    painter.save();
    painter.setClipPath(clip);
    painter.fillRect(area, panelBackground);
    const double peak = double(m_histogram.peak());
    // An empty histogram shows only the background, and the division by peak is never by zero.
    if (peak >= 1) {
        const double w = area.width();
        const double h = area.height();
        // All three channels are scaled by the one peak, so their heights can be compared; the
        // translucent fills let overlapping curves show through.
        const std::pair<const std::vector<std::int64_t>*, QColor> channels[]
            = { { &m_histogram.red, QColor(255, 59, 48) }, { &m_histogram.green, QColor(52, 199, 89) },
                  { &m_histogram.blue, QColor(0, 122, 255) } };
        for (const auto& [bins, colour] : channels) {
            // With fewer than two bins there is no curve, and n - 1 below could not serve as a
            // divisor.
            const std::size_t n = bins->size();
            if (n < 2)
                continue;
            // Runs from the bottom left corner along the bins to the bottom right and closes along
            // the base. With 256 bins, the last lies at 255 * 132 / 255 = 132, and a bin at half
            // the peak at y = 0.5 * 46 = 23.
            QPainterPath path(QPointF(0, h));
            for (std::size_t i = 0; i < n; ++i)
                path.lineTo(double(i) * w / double(n - 1), (1 - double((*bins)[i]) / peak) * h);
            path.lineTo(w, h);
            path.closeSubpath();
            QColor fill = colour;
            fill.setAlphaF(0.55f);
            painter.fillPath(path, fill);
        }
    }
    painter.restore();
    painter.setPen(QPen(QColor(255, 255, 255, 38), 1));
    // The half pixel inset centres the one pixel pen on pixels, so the straight edges stay sharp
    // and inside the panel.
    painter.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (m_standIn)
        drawCaption(painter, QRect(0, histogramHeight + 2, histogramWidth, captionHeight));
}

// --- Pixel inspector ---

PixelInspectorPanel::PixelInspectorPanel(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pixelInspector"));
    setAccessibleName(QStringLiteral("Pixel Inspector"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

// A null crop and no colour together are the empty state, in which the hint is shown. A colour
// without a crop shows its readout under a black square.
void PixelInspectorPanel::setContent(const QImage& crop, std::optional<Branwick::ImageAnalysis::Color> color)
{
    m_crop = crop;
    m_color = color;
    update();
}

void PixelInspectorPanel::setDescribesStandIn(bool standIn)
{
    if (standIn == m_standIn)
        return;
    m_standIn = standIn;
    setFixedSize(sizeHint());
    update();
}

QSize PixelInspectorPanel::sizeHint() const
{
    // Wider than the square only when the hint does not fit under it.
    QFont hint = font();
    // The same size in which paintEvent() draws the hint; measuring in another would give a wrong
    // width.
    hint.setPixelSize(9);
    const int width = std::max(84, QFontMetrics(hint).horizontalAdvance(QStringLiteral("Move over an image")) + 4);
    // Margin, square, gap, readout and margin make 5 + 84 + 3 + 14 + 5 = 111, and the caption adds
    // 16. paintEvent() repeats these offsets, so change both together.
    return QSize(width + 10, 5 + 84 + 3 + 14 + (m_standIn ? 3 + captionHeight : 0) + 5);
}

void PixelInspectorPanel::inspect(const Branwick::ViewerImage* image, std::optional<QPointF> fraction)
{
    namespace Analysis = Branwick::ImageAnalysis;
    // No image, no pointer position and a position without a pixel all end in the same cleared
    // panel, so no old reading stays behind.
    const auto pixel = image && fraction
        ? Analysis::pixelLocation(fraction->x(), fraction->y(), image->width(), image->height())
        : std::nullopt;
    if (!pixel) {
        setContent({}, std::nullopt);
        return;
    }
    const std::optional<QRect> square = MagnifierGlass::cropAround(*image, *fraction, 28);
    setContent(square ? MagnifierGlass::crop(*image, *square) : QImage(),
        Analysis::pixelColor(*image, pixel->first, pixel->second));
}

QString PixelInspectorPanel::readout() const
{
    // sizeHint() measures this same text, so a new wording must go there too.
    if (!m_color)
        return QStringLiteral("Move over an image");
    return QStringLiteral("%1 %2 %3").arg(m_color->red).arg(m_color->green).arg(m_color->blue);
}

void PixelInspectorPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    // Stays in force for the rest of the painting, so nothing drawn later spills past the rounded
    // corners.
    painter.setClipPath(clip);
    painter.fillRect(rect(), panelBackground);
    const QRectF square((width() - 84) / 2.0, 5, 84, 84);
    painter.fillRect(square, Qt::black);
    if (!m_crop.isNull()) {
        painter.save();
        // Without smoothing, enlarged pixels stay sharp blocks instead of blurring into their
        // neighbours.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // A crop that is not square keeps its shape: 28 x 14 becomes 84 x 42, centred with black
        // above and below.
        const QSizeF fitted = QSizeF(m_crop.size()).scaled(square.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(square.center());
        painter.drawImage(target, m_crop);
        painter.restore();
    }
    // The centre marker stays visible on light and dark pixels alike.
    painter.save();
    // At full coverage, this pen turns black into 178 and white into 255 - 178 = 77. The restore()
    // below ends the mode, which would otherwise distort the outline and the text.
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    QRectF marker(0, 0, 9, 9);
    marker.moveCenter(square.center());
    painter.setPen(QPen(QColor(255, 255, 255, 178), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(marker.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
    painter.setPen(QPen(QColor(255, 255, 255, 51), 1));
    painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);

    const QRect readoutArea(5, 5 + 84 + 3, width() - 10, 14);
    QFont font = painter.font();
    if (!m_color) {
        font.setPixelSize(9);
        painter.setFont(font);
        painter.setPen(QColor(255, 255, 255, 115));
        painter.drawText(readoutArea, Qt::AlignCenter, readout());
    } else {
        font.setPixelSize(10);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        const QString text = readout();
        // Measured after setFont(), as the metrics are those of the painter's current font.
        const int textWidth = painter.fontMetrics().horizontalAdvance(text);
        // Centres swatch, gap and text as one group: a text 60 wide makes 75 in all, so the group
        // starts 37 left of the centre.
        const int left = readoutArea.center().x() - (10 + 5 + textWidth) / 2;
        const QRectF swatch(left, readoutArea.center().y() - 5, 10, 10);
        painter.setBrush(QColor(m_color->red, m_color->green, m_color->blue));
        painter.setPen(QPen(QColor(255, 255, 255, 77), 0.5));
        painter.drawRoundedRect(swatch, 2, 2);
        painter.setPen(Qt::white);
        painter.drawText(QRect(left + 15, readoutArea.y(), textWidth + 2, readoutArea.height()),
            Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // bottom() is the last row inside the readout, 105, so adding 4 leaves the three pixel gap
    // that sizeHint() allows for.
    if (m_standIn)
        drawCaption(painter, QRect(5, readoutArea.bottom() + 4, width() - 10, captionHeight));
}

// --- Thresholds ---

ClippingThresholdsView::ClippingThresholdsView(QSettings* settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("clippingThresholds"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Clipping Thresholds"), this);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    header->addWidget(title);
    header->addSpacing(12);
    header->addStretch(1);
    m_reset = new QPushButton(QStringLiteral("Reset"), this);
    m_reset->setObjectName(QStringLiteral("reset"));
    m_reset->setToolTip(QStringLiteral("Back to %1 and %2")
                            .arg(qlonglong(ClippingThresholds::defaultHighlight))
                            .arg(qlonglong(ClippingThresholds::defaultShadow)));
    header->addWidget(m_reset);
    layout->addLayout(header);

    // The pointers are passed by reference because the lambda creates the widgets and stores them
    // in the members.
    const auto section
        = [&](const QString& name, int minimum, int maximum, QSlider*& slider, QLabel*& value, QLabel*& caption) {
              auto* box = new QVBoxLayout;
              box->setSpacing(2);
              auto* row = new QHBoxLayout;
              row->addWidget(new QLabel(name, this));
              row->addStretch(1);
              value = new QLabel(this);
              row->addWidget(value);
              box->addLayout(row);
              slider = new QSlider(Qt::Horizontal, this);
              // refresh() clamps to the same limits, so a new range must be entered there too.
              slider->setRange(minimum, maximum);
              slider->setSingleStep(1);
              slider->setFixedWidth(230);
              box->addWidget(slider);
              caption = new QLabel(this);
              caption->setForegroundRole(QPalette::PlaceholderText);
              box->addWidget(caption);
              layout->addLayout(box);
          };
    section(QStringLiteral("Highlights"), 200, 255, m_highlight, m_highlightValue, m_highlightCaption);
    section(QStringLiteral("Shadows"), 0, 55, m_shadow, m_shadowValue, m_shadowCaption);
    m_highlight->setObjectName(QStringLiteral("highlights"));
    m_shadow->setObjectName(QStringLiteral("shadows"));
    auto* footer = new QLabel(
        QStringLiteral("Measured on a 2 048 px render, so the overlay is a warning rather than a measurement."), this);
    footer->setWordWrap(true);
    footer->setFixedWidth(230);
    footer->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(footer);

    connect(m_highlight, &QSlider::valueChanged, this,
        [this](int value) { write(ClippingThresholds::highlightKey, value); });
    connect(m_shadow, &QSlider::valueChanged, this, [this](int value) { write(ClippingThresholds::shadowKey, value); });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (m_settings) {
            // Stores the defaults instead of removing the keys.
            m_settings->setValue(ClippingThresholds::highlightKey, ClippingThresholds::defaultHighlight);
            m_settings->setValue(ClippingThresholds::shadowKey, ClippingThresholds::defaultShadow);
        }
        // Moves both sliders with their signals blocked, so a reset emits changed() once, not once
        // per slider.
        refresh();
        Q_EMIT changed();
    });
    // Comes last because it fills the widgets created above. Opening the view stores nothing, as
    // the sliders' signals are blocked meanwhile.
    refresh();
}

void ClippingThresholdsView::write(const QString& key, double value)
{
    const double current = key == ClippingThresholds::highlightKey ? ClippingThresholds::highlight(m_settings)
                                                                   : ClippingThresholds::shadow(m_settings);
    // An unchanged value is neither stored nor announced.
    if (current == value)
        return;
    // Stored before refresh(), which reads the settings back, and before changed(), whose listener
    // may do so. Without settings nothing is kept: refresh() returns the slider to the default,
    // and changed() still goes out.
    if (m_settings)
        m_settings->setValue(key, value);
    refresh();
    Q_EMIT changed();
}

void ClippingThresholdsView::refresh()
{
    const double highlight = ClippingThresholds::highlight(m_settings);
    const double shadow = ClippingThresholds::shadow(m_settings);
    // Shown as whole numbers, the fraction dropped; a stored value beyond the slider sits at its end.
    const auto whole = [](double value) { return std::isfinite(value) ? qlonglong(value) : 0LL; };
    // Unblocked, setValue() would run write() and replace the stored value by the slider's: a
    // stored 300 would become 255 just by being shown.
    const QSignalBlocker blockHighlight(m_highlight);
    const QSignalBlocker blockShadow(m_shadow);
    m_highlight->setValue(int(std::clamp<qlonglong>(whole(highlight), 200, 255)));
    m_shadow->setValue(int(std::clamp<qlonglong>(whole(shadow), 0, 55)));
    m_highlightValue->setText(QString::number(whole(highlight)));
    m_shadowValue->setText(QString::number(whole(shadow)));
    m_highlightCaption->setText(QStringLiteral("Any channel at or above %1").arg(whole(highlight)));
    m_shadowCaption->setText(QStringLiteral("Every channel at or below %1").arg(whole(shadow)));
    // Compares the stored values before the fraction is dropped, so Reset stays available when a
    // label merely looks like the default.
    m_reset->setEnabled(
        !(highlight == ClippingThresholds::defaultHighlight && shadow == ClippingThresholds::defaultShadow));
}

// --- Legend ---

ClippingLegendChip::ClippingLegendChip(QSettings* settings, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("clippingLegend"));
    setToolTip(QStringLiteral("Red marks blown highlights, blue crushed shadows \u2014 click for thresholds"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize ClippingLegendChip::sizeHint() const
{
    QFont font = this->font();
    font.setPixelSize(10);
    const int text = QFontMetrics(font).horizontalAdvance(QStringLiteral("Clipping"));
    // From left to right: margin, red dot, gap, blue dot, gap, text, gap, gear and margin, 58
    // pixels plus the text. paintEvent() steps through the same widths.
    return QSize(8 + 7 + 6 + 7 + 6 + text + 6 + 10 + 8, 5 + 14 + 5);
}

void ClippingLegendChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(panelBackground);
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
    const double middle = area.height() / 2;
    double x = 8;
    painter.setBrush(QColor(255, 59, 48));
    painter.drawEllipse(QRectF(x, middle - 3.5, 7, 7));
    // Seven for the dot and six for the gap.
    x += 13;
    painter.setBrush(QColor(0, 122, 255));
    painter.drawEllipse(QRectF(x, middle - 3.5, 7, 7));
    x += 13;
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const int text = painter.fontMetrics().horizontalAdvance(QStringLiteral("Clipping"));
    painter.drawText(
        QRectF(x, 0, text + 2, area.height()), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Clipping"));
    x += text + 6;
    painter.setPen(QColor(255, 255, 255, 178));
    font.setPixelSize(9);
    painter.setFont(font);
    painter.drawText(QRectF(x, 0, 10, area.height()), Qt::AlignCenter, QStringLiteral("\u2699"));
}

void ClippingLegendChip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        showThresholds();
}

QWidget* ClippingLegendChip::showThresholds()
{
    // The popup is a child of this chip and goes with it, so the captured pointer stays valid
    // while the popup can call it.
    return showClippingThresholds(m_settings, this, [this] { Q_EMIT thresholdsChanged(); });
}

QWidget* showClippingThresholds(QSettings* settings, QWidget* anchor, std::function<void()> changed)
{
    auto* popup = new QFrame(anchor, Qt::Popup);
    // Closing the popup, as a click outside does, also deletes it, so the returned pointer is good
    // only while it is open.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("clippingThresholdsPopup"));
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ClippingThresholdsView(settings, popup);
    layout->addWidget(view);
    // The callback must hold a function, since it is called without a test. With the popup as
    // context, the connection ends when the popup is destroyed.
    QObject::connect(view, &ClippingThresholdsView::changed, popup, std::move(changed));
    // Gives the popup its size from the layout before place() positions it.
    popup->adjustSize();
    PopupPlacement::place(popup, anchor);
    popup->show();
    return popup;
}

QImage clippingOverlay(const Branwick::ImageAnalysis::Buffer& buffer, std::uint8_t highlight, std::uint8_t shadow)
{
    auto made = Branwick::ImageAnalysis::makeClippingMask(buffer, highlight, shadow);
    // No mask gives a null image, which callers can tell by isNull().
    if (!made)
        return {};
    // QImage uses these bytes without copying them, so the mask moves to the heap and must live as
    // long as the image. The cleanup function deletes it when the last image sharing the data is
    // gone.
    auto* kept = new Branwick::ImageAnalysis::ClippingMask(std::move(*made));
    // Rows follow each other without padding, four bytes to a pixel: a mask 100 wide has 400 bytes
    // per line.
    return QImage(
        kept->pixels.data(), kept->width, kept->height, kept->width * 4, QImage::Format_RGBA8888,
        [](void* data) { delete static_cast<Branwick::ImageAnalysis::ClippingMask*>(data); }, kept);
}

} // namespace BranwickUI
