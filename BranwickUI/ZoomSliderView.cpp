/*
 * Shows one ZoomController's state in a row of buttons, a slider and a preset menu, and sends the
 * user's input back to it as commands. The view keeps no magnification of its own: a command goes
 * to the controller, and the controller's changed signal runs refresh(), which reads the numbers
 * again and places the slider. m_refreshing keeps the two directions apart, so a position set by
 * refresh() is not taken for a drag. The preset menu is rebuilt whenever it is about to open, so
 * its check mark follows the current mode.
 */
#include "ZoomSliderView.h"

#include "Branwick/ZoomController.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QSlider>
#include <QToolButton>

#include <cmath>

namespace BranwickUI {

using Branwick::ZoomController;
using Branwick::ZoomMode;
namespace ZoomMath = Branwick::ZoomMath;

namespace {

QToolButton* squareButton(const QString& text, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    return button;
}

QString help(const QString& text, const QKeySequence& keys)
{
    return keys.isEmpty() ? text : text + QStringLiteral(" (%1)").arg(keys.toString(QKeySequence::NativeText));
}

} // namespace

ZoomSliderView::ZoomSliderView(QWidget* parent)
    : ZoomSliderView(Keys {}, parent)
{
}

ZoomSliderView::ZoomSliderView(const Keys& keys, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("zoomSlider"));
    setToolTip(QStringLiteral("Zoom: Fit to 400%"));
    m_zoomOut = squareButton(QStringLiteral("\u2212"), help(QStringLiteral("Zoom out"), keys.zoomOut), this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, sliderSteps);
    m_slider->setFixedWidth(110);
    m_zoomIn = squareButton(QStringLiteral("+"), help(QStringLiteral("Zoom in"), keys.zoomIn), this);
    m_presets = new QMenu(this);
    m_presetButton = squareButton(QStringLiteral("\u22EF"), QStringLiteral("Zoom to a preset"), this);
    // The menu opens on a click instead of being the button's own, which would draw an arrow
    // beside the glyph; a style sheet to hide that arrow would also cut the button off its
    // parent's palette, and so draw it black on a dark caption bar.
    connect(m_presetButton, &QToolButton::clicked, this,
        [this] { m_presets->popup(m_presetButton->mapToGlobal(QPoint(0, m_presetButton->height()))); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_zoomOut, 0, Qt::AlignVCenter);
    layout->addWidget(m_slider, 0, Qt::AlignVCenter);
    layout->addWidget(m_zoomIn, 0, Qt::AlignVCenter);
    layout->addWidget(m_presetButton, 0, Qt::AlignVCenter);

    connect(m_zoomOut, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->zoomOut();
    });
    connect(m_zoomIn, &QToolButton::clicked, this, [this] {
        if (m_controller)
            m_controller->zoomIn();
    });
    connect(m_slider, &QSlider::valueChanged, this, &ZoomSliderView::sliderMoved);
    connect(m_presets, &QMenu::aboutToShow, this, &ZoomSliderView::rebuildPresets);
    // Filled here as well as on aboutToShow, so that presetMenu() has its actions before the menu
    // is first opened.
    rebuildPresets();
    refresh();
}

void ZoomSliderView::setController(ZoomController* controller)
{
    if (m_controller == controller)
        return;
    // The old connection goes first, or changes in the old controller would keep running refresh()
    // against the new one. On the first call the handle is empty and this does nothing.
    disconnect(m_connection);
    m_controller = controller;
    if (controller)
        m_connection = connect(controller, &ZoomController::changed, this, &ZoomSliderView::refresh);
    refresh();
}

void ZoomSliderView::refresh()
{
    // setValue() emits valueChanged at once, which reaches sliderMoved(). Without the flag, the
    // position rounded to one of the slider's steps would go back as a new magnification and nudge
    // the display off its exact zoom.
    m_refreshing = true;
    const bool hasController = m_controller != nullptr;
    m_zoomOut->setEnabled(hasController);
    m_zoomIn->setEnabled(hasController);
    m_presetButton->setEnabled(hasController);
    if (!hasController) {
        m_slider->setValue(0);
        m_slider->setEnabled(false);
    } else {
        const double lower = m_controller->fitMagnification();
        const double upper = 4 * m_controller->actualMagnification();
        const double position = ZoomMath::sliderPosition(m_controller->magnification(), lower, upper);
        // No travel is left once the fit reaches 400 %: with an actual magnification of 0.5 the
        // upper end is 2, so a fit of 3 disables the slider.
        m_slider->setEnabled(!(lower >= upper));
        m_slider->setValue(int(std::lround(position * sliderSteps)));
    }
    m_refreshing = false;
}

void ZoomSliderView::sliderMoved(int value)
{
    if (m_refreshing || !m_controller)
        return;
    const double lower = m_controller->fitMagnification();
    const double upper = 4 * m_controller->actualMagnification();
    // The scale is logarithmic, so equal travel means an equal factor: value 5000 is position 0.5,
    // which between 0.25 and 4 stands for 1.
    m_controller->setMagnification(ZoomMath::magnificationForSliderPosition(double(value) / sliderSteps, lower, upper));
}

void ZoomSliderView::rebuildPresets()
{
    m_presets->clear();
    for (const ZoomMode& mode : ZoomMode::presets()) {
        QAction* action = m_presets->addAction(mode.title());
        action->setObjectName(mode.id());
        action->setCheckable(true);
        action->setChecked(m_controller && m_controller->mode() == mode);
        // The mode is captured by value because the loop's reference is gone by the time an entry
        // is chosen.
        connect(action, &QAction::triggered, this, [this, mode](bool checked) {
            // Choosing the checked entry would turn it off, which means nothing here.
            if (checked && m_controller)
                m_controller->applyMode(mode);
        });
    }
}

} // namespace BranwickUI
