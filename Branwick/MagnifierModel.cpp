/*
 * Ties the magnifier's on state, style and pointer reading to the system cursor. Whatever can
 * change whether the glass is over the image runs updateCursor, directly or through setReading,
 * and that calls the callback only when the wanted state differs from m_cursorHidden. Turning off
 * also drops the reading.
 */
#include "MagnifierModel.h"

namespace Branwick {

MagnifierModel::MagnifierModel(std::function<void(bool)> setCursorHidden, QObject* parent)
    : QObject(parent)
    , m_setCursorHidden(std::move(setCursorHidden))
{
}

MagnifierModel::~MagnifierModel()
{
    if (m_cursorHidden && m_setCursorHidden)
        m_setCursorHidden(false);
}

bool MagnifierModel::toggle(MagnifierStyle style, bool switching)
{
    // The reading is kept here, so turning from glass to palette over the image shows the cursor
    // again at once.
    if (switching && m_isOn && m_activeStyle != style) {
        m_activeStyle = style;
        Q_EMIT changed();
        updateCursor();
        return true;
    }
    m_isOn = !m_isOn;
    m_activeStyle = m_isOn ? std::optional(style) : std::nullopt;
    Q_EMIT changed();
    if (!m_isOn)
        setReading(std::nullopt); // runs updateCursor
    updateCursor();
    return true;
}

bool MagnifierModel::dismiss()
{
    if (!m_isOn)
        return false;
    m_isOn = false;
    m_activeStyle.reset();
    Q_EMIT changed();
    setReading(std::nullopt);
    return true;
}

void MagnifierModel::setStep(int percent)
{
    const MagnifierStep step(percent);
    if (step == m_step)
        return;
    m_step = step;
    Q_EMIT changed();
}

bool MagnifierModel::adjustStep(int increments)
{
    if (!m_isOn)
        return false;
    const MagnifierStep step = m_step.stepped(increments);
    if (step != m_step) {
        m_step = step;
        Q_EMIT changed();
    }
    return true;
}

void MagnifierModel::setReading(const std::optional<PointerReading>& reading)
{
    if (reading != m_reading) {
        m_reading = reading;
        Q_EMIT readingChanged();
    }
    updateCursor();
}

void MagnifierModel::updateCursor()
{
    const bool wanted = showsGlass() && m_reading.has_value();
    if (wanted == m_cursorHidden)
        return;
    // Stored before the signal and the callback, so a slot that calls back into the model sees the
    // new state and cannot hide twice.
    m_cursorHidden = wanted;
    Q_EMIT changed();
    if (m_setCursorHidden)
        m_setCursorHidden(m_cursorHidden);
}

} // namespace Branwick
