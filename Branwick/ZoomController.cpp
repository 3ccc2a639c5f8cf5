/*
 * Holds the observed zoom state and emits changed() when a setter stores a different value. The
 * setters only record what they are given; they run none of the installed commands.
 */
#include "ZoomController.h"

#include <cmath>

namespace Branwick {

ZoomController::ZoomController(QObject* parent)
    : QObject(parent)
{
}

// The field is written before the signal, so directly connected slots read the new value. Storing
// NaN over NaN emits again.
void ZoomController::assign(double& field, double value)
{
    // A NaN on either side always counts as a change, like the comparison it comes from.
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void ZoomController::setMagnificationValue(double value)
{
    assign(m_magnification, value);
}

void ZoomController::setFitMagnification(double value)
{
    assign(m_fitMagnification, value);
}

void ZoomController::setActualMagnification(double value)
{
    assign(m_actualMagnification, value);
}

void ZoomController::setOriginalScaleFactor(double value)
{
    assign(m_originalScaleFactor, value);
}

void ZoomController::setMode(const ZoomMode& mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT changed();
}

void ZoomController::setVisibleCenterFraction(QPointF value)
{
    // Compared by coordinate because QPointF's own == is approximate and could swallow a tiny pan.
    if (m_visibleCenterFraction.x() == value.x() && m_visibleCenterFraction.y() == value.y())
        return;
    m_visibleCenterFraction = value;
    Q_EMIT changed();
}

} // namespace Branwick
