#pragma once

// The "Label" submenu of the item context menus: "None", then one checkable item per label with
// its name and colour dot, checked when every target carries the label. Choosing a label toggles it
// on the targets; "None" clears their labels and is dimmed when no label is common to them. No item
// has a shortcut: the number keys act through the label key monitor.
//
// Thread affinity: GUI thread only.

#include "app/session/ItemSelection.h"

#include <cstdint>
#include <memory>

class QMenu;
class QWidget;

namespace Trovella {

class CatalogueSession;

// The labels every live target carries, as a mask (bit n: label n); 0 without targets.
std::uint16_t commonLabels(const CatalogueSession& session, const ItemSelection& targets);
// Adds the submenu, titled "Label", to menu; dimmed while the catalogue is locked.
QMenu* addLabelMenu(QMenu& menu, CatalogueSession& session, std::shared_ptr<const ItemSelection> targets);

} // namespace Trovella
