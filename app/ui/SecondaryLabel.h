#pragma once

// A label in the secondary text style (the dimmer text colour) used by the rule editor.

#include <QLabel>

namespace Trovella {

inline QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace Trovella
