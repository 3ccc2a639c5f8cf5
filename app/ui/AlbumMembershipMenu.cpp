/*
 * Fills a menu with album actions whose enabled state is fixed when the menu is built, while the
 * work happens when an action is chosen. The menu can outlast this function, so the actions hold
 * copies of album ids and a share of the selection rather than pointers to albums. The session is
 * held by reference and must outlive the menu.
 */
#include "AlbumMembershipMenu.h"

#include "app/session/AlbumMembership.h"
#include "app/session/AlbumNavigation.h"
#include "app/session/AlbumTree.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ItemSelection.h"

#include <QMenu>

namespace Trovella {

void addAlbumMembershipItems(QMenu& menu, CatalogueSession& session, std::shared_ptr<const ItemSelection> targets)
{
    const bool locked = session.isLocked();
    // A null selection is allowed and counts as empty, which disables the actions on items but
    // still adds them.
    const bool hasTargets = targets && !targets->empty();
    AlbumMembership& membership = session.albumMembershipEdits();
    const std::vector<Album> manual = session.albumTree().manualAlbums();
    QMenu* add = menu.addMenu(QStringLiteral("Add to Album"));
    add->menuAction()->setObjectName(QStringLiteral("addToAlbum"));
    add->setEnabled(!locked && !manual.empty() && hasTargets);
    for (const Album& album : manual) {
        // The name as it stands, never translated.
        QAction* entry = add->addAction(album.name);
        // The id is copied because the list of albums is local to this function. The shared
        // pointer keeps the selection alive until the action goes with the menu.
        QObject::connect(entry, &QAction::triggered, &menu,
            [&membership, targets, id = album.id] { membership.addItemsToAlbum(*targets, id); });
    }
    const Album* shown = session.albumNavigation().activeAlbum();
    // With no album shown, the menu ends after "Add to Album".
    if (!shown)
        return;
    // Only the id goes into the actions, since the album behind the pointer may be gone or moved
    // by the time one is chosen.
    const std::int64_t shownID = shown->id;
    if (!shown->isSmart()) {
        QAction* remove = menu.addAction(QStringLiteral("Remove from \u201C%1\u201D").arg(shown->name));
        remove->setObjectName(QStringLiteral("removeFromAlbum"));
        remove->setEnabled(!locked && hasTargets);
        QObject::connect(remove, &QAction::triggered, &menu,
            [&membership, targets, shownID] { membership.removeItemsFromAlbum(*targets, shownID); });
    }
    // Only one target can be a cover; the test reads it without building the whole id set.
    ItemIDSet single;
    if (targets && targets->size() == 1)
        single.insert(*targets->first());
    QAction* setCover = menu.addAction(QStringLiteral("Set as Album Cover"));
    setCover->setObjectName(QStringLiteral("setAlbumCover"));
    // The size is tested first, so canSetAlbumCover is only asked about a set of exactly one item.
    setCover->setEnabled(targets && targets->size() == 1 && membership.canSetAlbumCover(single, shownID));
    QObject::connect(setCover, &QAction::triggered, &menu, [&membership, single, shownID] {
        if (!single.empty())
            membership.setAlbumCover(*single.begin(), shownID);
    });
    // No cover id means that none was chosen, so there is nothing to clear.
    if (shown->coverItemID) {
        QAction* clear = menu.addAction(QStringLiteral("Clear Album Cover"));
        clear->setObjectName(QStringLiteral("clearAlbumCover"));
        clear->setEnabled(!locked);
        QObject::connect(clear, &QAction::triggered, &menu,
            [&membership, shownID] { membership.setAlbumCover(std::nullopt, shownID); });
    }
}

} // namespace Trovella
