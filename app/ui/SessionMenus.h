#pragma once

// The menus that the toolbar and the View menu share, tied to a session: the inputs of their
// models read from the session, and what choosing one of their entries does to it.
// Thread affinity: GUI thread only.

#include "FilterMenuModel.h"
#include "MenuEntry.h"
#include "SortMenuModel.h"
#include "ThumbnailSizeMenuModel.h"

#include <vector>

class QMenu;

namespace Trovella {

class CatalogueSession;

SortMenuInputs sortMenuInputs(const CatalogueSession& session);
// A Sort By entry chosen with its toggle left checked or not.
void runSortEntry(CatalogueSession& session, const MenuEntry& entry, bool checked);

ThumbnailSizeInputs thumbnailSizeInputs(const CatalogueSession& session);
void runThumbnailSizeEntry(CatalogueSession& session, const MenuEntry& entry, bool checked);

FilterMenuInputs filterMenuInputs(CatalogueSession& session);

// A Cell Info entry: a field toggled, or Show None.
void runCellInfoEntry(CatalogueSession& session, const MenuEntry& entry);

// Fill the menu with the session's current content (an empty menu without a session).
void fillSortMenu(QMenu& menu, CatalogueSession* session);
void fillThumbnailSizeMenu(QMenu& menu, CatalogueSession* session);
void fillCellInfoMenu(QMenu& menu, CatalogueSession* session);
void fillFilterMenu(QMenu& menu, CatalogueSession* session);

} // namespace Trovella
