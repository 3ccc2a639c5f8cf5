#include "LabelKeyMonitor.h"

#include "app/session/CatalogueSession.h"
#include "app/session/LabelEdits.h"
#include "app/session/ManualOrdering.h"
#include "app/session/SelectionModel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace Trovella {

namespace {

// XKB key codes (evdev + 8) of the number row, 1 to 9 and then 0.
constexpr quint32 firstRowKey = 10;
constexpr quint32 zeroRowKey = 19;

bool takesTyping(const QWidget* widget)
{
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget))
        return !text->isReadOnly();
    return false;
}

} // namespace

LabelKeyMonitor::LabelKeyMonitor(QWidget* host, CatalogueSession& session, Targets targets)
    : QObject(host)
    , m_host(host)
    , m_session(&session)
    , m_targets(std::move(targets))
{
    qApp->installEventFilter(this);
}

std::optional<int> LabelKeyMonitor::digitForKey(const QKeyEvent& event)
{
    if (event.modifiers() & Qt::KeypadModifier)
        return std::nullopt;
    const quint32 code = event.nativeScanCode();
    if (code >= firstRowKey && code < zeroRowKey)
        return int(code - firstRowKey) + 1;
    if (code == zeroRowKey)
        return 0;
    // Platforms without key codes (offscreen) say only what the key typed.
    if (code == 0 && event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
        return event.key() - Qt::Key_0;
    return std::nullopt;
}

bool LabelKeyMonitor::handleKeyPress(QKeyEvent& event)
{
    if (!m_session || !m_host->isVisible())
        return false;
    QWidget* window = m_host->window();
    if (!window->isActiveWindow())
        return false;
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (takesTyping(QApplication::focusWidget()))
        return false;
    if (m_session->manualOrdering().movePlacementArmed())
        return false;
    const std::optional<int> digit = digitForKey(event);
    if (!digit)
        return false;
    const ItemSelection targets = m_targets ? m_targets() : m_session->selectionModel().commandTargets();
    if (targets.empty())
        return false;
    m_session->labelEdits().toggleLabel(targets, *digit);
    return true;
}

bool LabelKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    if (static_cast<QWidget*>(watched)->window() != m_host->window())
        return false;
    return handleKeyPress(*static_cast<QKeyEvent*>(event));
}

} // namespace Trovella
