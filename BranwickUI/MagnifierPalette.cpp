/*
 * Builds a floating palette around one view that magnifies the session's source image at the
 * pointer. The slider writes the step to the session's magnifier, and the model's change signal
 * comes back through refresh, which updates the controls. Changes of reading, image, fallback or
 * focused item only schedule a repaint, and paintEvent and readoutLayout read the session afresh
 * each time. The presenter wraps the view in a window that is square plus a fixed strip for the
 * controls, and restores or chooses its place before showing it.
 */
#include "MagnifierPalette.h"

#include "MagnifierGlass.h"
#include "WindowFrameMemory.h"

#include "Branwick/ImageAnalysis.h"
#include "Branwick/TestRun.h"
#include "Branwick/ViewerSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace BranwickUI {

namespace Geometry = Branwick::MagnifierGeometry;
namespace Analysis = Branwick::ImageAnalysis;

namespace {

const QString frameKey = QStringLiteral("magnifierPalette");

// A palette window whose height follows its width, so the magnified area stays square.
class PaletteWindow : public QWidget {
public:
    // A tool window that stays on top and refuses focus, so the keys stay with the window the user
    // is working in.
    PaletteWindow()
        : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        const int wanted = width() + MagnifierPaletteView::controlsHeight;
        // The nested resize sends another resize event, and this test ends the recursion once the
        // height fits. A width of 260 gives a height of 338; the second pass finds 338 and stops.
        if (height() != wanted)
            QWidget::resize(width(), wanted);
    }
};

} // namespace

// The view keeps a reference to the session, which must therefore outlive it. The settings pointer
// is only passed on when asking whether the pixel colour is shown. The closing refresh gives the
// controls their first values, since no change signal has arrived yet.
MagnifierPaletteView::MagnifierPaletteView(Branwick::ViewerSession& session, QSettings* settings, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("magnifierPaletteView"));
    setMinimumSize(minimumWidth, minimumWidth + controlsHeight);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("step"));
    m_slider->setRange(Branwick::MagnifierStep::minimumPercent, Branwick::MagnifierStep::maximumPercent);
    m_slider->setSingleStep(Branwick::MagnifierStep::increment);
    m_slider->setPageStep(Branwick::MagnifierStep::increment);
    m_stepTitle = new QLabel(this);
    m_stepTitle->setFixedWidth(44);
    m_stepTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The handler writes only to the model. The title and the repaint follow from the model's
    // changed signal, so a step set elsewhere takes the same path as one set with the slider.
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { m_session.magnifier().setStep(value); });
    connect(&session.magnifier(), &Branwick::MagnifierModel::changed, this, &MagnifierPaletteView::refresh);
    connect(&session.magnifier(), &Branwick::MagnifierModel::readingChanged, this, qOverload<>(&QWidget::update));
    connect(&session, &Branwick::ViewerSession::paletteSourceImageChanged, this, qOverload<>(&QWidget::update));
    connect(&session, &Branwick::ViewerSession::viewerFallbackChanged, this, qOverload<>(&QWidget::update));
    connect(&session, &Branwick::ViewerSession::focusedItemChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

void MagnifierPaletteView::refresh()
{
    const Branwick::MagnifierStep step = m_session.magnifier().step();
    // Without the blocker, setValue would emit valueChanged and write the step back into the model
    // that is just reporting it.
    const QSignalBlocker block(m_slider);
    m_slider->setValue(step.percent());
    m_stepTitle->setText(step.title());
    update();
}

void MagnifierPaletteView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int side = width();
    // The controls are placed by hand below the square. With a side of 260 the slider starts at 12
    // and is 184 wide, ending at 196; after a gap of 8 the title takes 204 to 248, which leaves a
    // margin of 12.
    m_slider->setGeometry(12, side + 8, side - 12 - 12 - 44 - 8, 22);
    m_stepTitle->setGeometry(side - 12 - 44, side + 8, 44, 22);
}

// Tells whether there is both an image and a reading. It doesn't check that a source square can be
// cut, which paintEvent finds out for itself.
bool MagnifierPaletteView::showsImage() const
{
    return m_session.paletteSourceImage() && m_session.magnifier().reading();
}

// Scales the pointer fraction by the focused item's oriented size rather than by the bitmap's, so
// the numbers refer to the file even when a smaller picture is on screen. Without a reading, an
// item or either dimension the text is empty.
QString MagnifierPaletteView::positionText() const
{
    const auto& reading = m_session.magnifier().reading();
    const std::optional<Branwick::ViewerItem> item = m_session.focusedItem();
    if (!reading || !item || !item->orientedPixelWidth || !item->orientedPixelHeight)
        return {};
    const auto axis = [](double fraction, std::int64_t size) {
        // Truncation gives the pixel the pointer is in, and the clamp keeps it inside the image.
        // For a size of 4000, a fraction of 0.5 gives 2000, while 1.0 gives 4000 and is clamped to
        // 3999. NaN is replaced first because clamping would let it through, and converting it to
        // an integer is undefined.
        const double value = std::trunc(fraction * double(size));
        return std::int64_t(
            std::clamp(std::isnan(value) ? 0.0 : value, 0.0, double(std::max<std::int64_t>(0, size - 1))));
    };
    return QStringLiteral("X %1  Y %2")
        .arg(axis(reading->imageFraction.x(), *item->orientedPixelWidth))
        .arg(axis(reading->imageFraction.y(), *item->orientedPixelHeight));
}

// Reads the colour from the bitmap on hand, unlike positionText, which uses the file's size. An
// empty result means that the setting is off, the image or reading is absent, or the pixel could
// not be read; readoutLayout takes it as the sign to leave out the swatch.
QString MagnifierPaletteView::colourText() const
{
    const Branwick::ViewerImageRef& image = m_session.paletteSourceImage();
    const auto& reading = m_session.magnifier().reading();
    if (!Branwick::MagnifierPaletteDefaults::showsPixelColour(m_settings) || !image || !reading)
        return {};
    const auto pixel = Analysis::pixelLocation(
        reading->imageFraction.x(), reading->imageFraction.y(), image->width(), image->height());
    const auto colour = pixel ? Analysis::pixelColor(*image, pixel->first, pixel->second) : std::nullopt;
    if (!colour)
        return {};
    return QStringLiteral("%1 %2 %3").arg(colour->red).arg(colour->green).arg(colour->blue);
}

void MagnifierPaletteView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int side = width();
    const QRect square(0, 0, side, side);
    painter.fillRect(square, Qt::black);
    const Branwick::ViewerImageRef image = m_session.paletteSourceImage();
    const auto& reading = m_session.magnifier().reading();
    std::optional<QRect> source;
    // The source stays empty without an image or a reading, or when no square can be cut. All
    // these cases end in the same hint text below.
    if (image && reading) {
        const double pixels = Geometry::sourcePixels(
            m_session.magnifier().step().percent(), side, devicePixelRatioF(), image->scaleToFile());
        source = MagnifierGlass::cropAround(*image, reading->imageFraction, pixels);
    }
    const bool showsColour = Branwick::MagnifierPaletteDefaults::showsPixelColour(m_settings);
    if (source) {
        const Branwick::ViewerImage::Level& level = image->full();
        const QImage whole(
            level.pixels.data(), level.width, level.height, level.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
        // Hard pixel edges are wanted here; antialiasing is turned on only later, for the rounded
        // swatch.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(square), whole, QRectF(*source));
        if (showsColour) {
            painter.save();
            // Difference mode subtracts the marker from what is beneath it, so the same pen shows
            // light on black and dark on white. The save and restore around it keep this mode away
            // from the readout.
            painter.setCompositionMode(QPainter::CompositionMode_Difference);
            QRectF marker(0, 0, 9, 9);
            marker.moveCenter(QRectF(square).center());
            painter.setPen(QPen(QColor(255, 255, 255, 178), 1));
            painter.drawRect(marker.adjusted(0.5, 0.5, -0.5, -0.5));
            painter.restore();
        }
    } else {
        painter.setPen(QColor(255, 255, 255, 115));
        painter.drawText(square, Qt::AlignCenter, QStringLiteral("Move over the image"));
    }
    // Texts and rectangles come ready from readoutLayout, so what is drawn matches what a caller
    // of that method gets.
    const Readout readout = readoutLayout();
    if (readout.swatch) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(*readout.swatch);
        painter.setPen(QPen(QColor(128, 128, 128, 102), 0.5));
        painter.drawRoundedRect(QRectF(readout.swatchRect), 2, 2);
        painter.setFont(readoutFont());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(readout.colourRect, Qt::AlignLeft | Qt::AlignVCenter, readout.colour);
    }
    if (!readout.position.isEmpty()) {
        painter.setFont(readoutFont());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(readout.positionRect, Qt::AlignRight | Qt::AlignVCenter, readout.position);
    }
    if (readout.previewNote) {
        painter.setFont(noteFont());
        painter.setPen(QColor(255, 149, 0));
        painter.drawText(readout.noteRect, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("of the preview"));
    }
}

QFont MagnifierPaletteView::readoutFont() const
{
    QFont caption = font();
    // The readout is measured and drawn with this same font; a size changed in only one of the two
    // places would break the fit test in readoutLayout.
    caption.setPixelSize(11);
    return caption;
}

QFont MagnifierPaletteView::noteFont() const
{
    QFont note = font();
    note.setPixelSize(9);
    return note;
}

MagnifierPaletteView::Readout MagnifierPaletteView::readoutLayout() const
{
    // The colour at the left, the position at the right. Where the two do not fit on one line (a
    // narrow palette and a large image), the position takes the line below, beside the note that
    // the values are the preview's.
    const int side = width();
    // Both lines fit into the strip of controls: the first starts at side + 36 and the second at
    // side + 54, each 14 high, so 10 of the 78 remain below.
    const QRect row(12, side + 8 + 22 + 6, side - 24, 14);
    const QRect second(row.left(), row.bottom() + 5, row.width(), row.height());
    const QFontMetrics metrics(readoutFont());
    Readout readout;
    // The left limit for the position text. It stays at the row's start when no colour is shown,
    // so the position then has the whole line.
    int colourRight = row.left();
    const Branwick::ViewerImageRef& image = m_session.paletteSourceImage();
    const auto& reading = m_session.magnifier().reading();
    readout.colour = colourText();
    if (!readout.colour.isEmpty() && image && reading) {
        const auto pixel = Analysis::pixelLocation(
            reading->imageFraction.x(), reading->imageFraction.y(), image->width(), image->height());
        if (const auto value = pixel ? Analysis::pixelColor(*image, pixel->first, pixel->second) : std::nullopt) {
            readout.swatch = QColor(value->red, value->green, value->blue);
            readout.swatchRect = QRect(row.x(), row.center().y() - 6, 12, 12);
            readout.colourRect
                = QRect(row.left() + 22, row.top(), metrics.horizontalAdvance(readout.colour) + 1, row.height());
            // right() is the last column inside the rectangle, so 1 steps past it and 10 is the
            // gap before the position.
            colourRight = readout.colourRect.right() + 1 + 10;
        }
    }
    readout.previewNote = m_session.viewerFallback().has_value();
    readout.noteRect = second;
    // Zero without the note, so a position moved to the second line can use its full width;
    // otherwise the note's text and a gap of 10 are kept free.
    const int noteWidth
        = readout.previewNote ? QFontMetrics(noteFont()).horizontalAdvance(QStringLiteral("of the preview")) + 10 : 0;
    const QString position = positionText();
    if (!position.isEmpty()) {
        readout.positionRect = QRect(colourRight, row.top(), row.right() - colourRight + 1, row.height());
        // The full text is measured before eliding. Only if it is wider than the space beside the
        // colour does it move down, and the elision below then works with the rectangle finally
        // chosen.
        if (metrics.horizontalAdvance(position) > readout.positionRect.width())
            readout.positionRect
                = QRect(second.left() + noteWidth, second.top(), second.width() - noteWidth, second.height());
        // Eliding at the left sacrifices the start of the text and keeps its end, the Y value.
        readout.position = metrics.elidedText(position, Qt::ElideLeft, readout.positionRect.width());
    }
    return readout;
}

// Rounds the width and raises it to the minimum before adding the strip: 259.6 gives 260 × 338,
// and 100 gives 180 × 258.
QSize MagnifierPalettePresenter::frameSize(double magnifiedWidth)
{
    const int width = std::max(MagnifierPaletteView::minimumWidth, int(std::lround(magnifiedWidth)));
    return QSize(width, width + MagnifierPaletteView::controlsHeight);
}

void MagnifierPalettePresenter::show(
    Branwick::ViewerSession& session, QSettings* settings, double magnifiedWidth, QWidget* anchor)
{
    // An open palette is only raised; the session, settings, width and anchor passed in are then
    // ignored.
    if (raiseWindow())
        return;
    auto window = std::make_unique<PaletteWindow>();
    window->setObjectName(QStringLiteral("magnifierPalette"));
    window->setWindowTitle(QStringLiteral("Magnifier"));
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setMinimumSize(
        MagnifierPaletteView::minimumWidth, MagnifierPaletteView::minimumWidth + MagnifierPaletteView::controlsHeight);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MagnifierPaletteView(session, settings, window.get()));
    // The default size is set before the frame memory is installed, so that a remembered frame can
    // replace it.
    window->resize(frameSize(magnifiedWidth));
    bool restored = false;
    // Without settings, or while tests run, nothing is restored and the anchor decides the place.
    // Without an anchor as well, the window is left where the system puts it.
    if (settings && !Branwick::TestRun::isRunningTests())
        restored = WindowFrameMemory::install(window.get(), *settings, frameKey);
    if (!restored && anchor) {
        const QRect frame = anchor->window()->frameGeometry();
        window->move(frame.right() - window->width() - 40, frame.top() + 60);
    }
    // Ownership passes to the presenter here, so the local pointer must not be used afterwards.
    showWindow(std::move(window));
}

void MagnifierPalettePresenter::resize(double magnifiedWidth)
{
    QWidget* shown = window();
    // The width isn't stored when no palette is open; a later show gets its own.
    if (!shown)
        return;
    const QPoint topLeft = shown->geometry().topLeft();
    shown->resize(frameSize(magnifiedWidth));
    shown->move(topLeft);
}

} // namespace BranwickUI
