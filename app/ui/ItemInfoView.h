#pragma once

// Everything known about one item: its file facts, tags, camera details, location, tracks and
// chapters, and on request every readable metadata field ("Advanced", open or closed for every
// window through the preference "infoAdvancedExpanded"). The metadata digest, the tracks and the
// Advanced groups are read on demand for the item shown; a result for an item the view has moved
// on from is dropped, so the view always ends up showing its own item's values.
//
// Thread affinity: GUI thread only. Owned by its parent widget.

#include "app/model/MediaItem.h"

#include "Branwick/AVDetails.h"
#include "Branwick/AdvancedMetadata.h"
#include "Branwick/MetadataDetails.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QSettings;
class QToolButton;
class QVBoxLayout;

namespace BranwickUI {
class LocationMapView;
}

namespace Trovella {

class CatalogueStore;
class InfoSection;
struct InfoRows;

// Not a Q_OBJECT: moc cannot read the value types this header holds.
class ItemInfoView : public QWidget {
public:
    // preferences: where "infoAdvancedExpanded" lives; may be null (closed, not kept).
    explicit ItemInfoView(QSettings* preferences, QWidget* parent = nullptr);

    // filePath: the item's file, none when it cannot be resolved. A missing item gets no
    // file-system group under Advanced.
    void setItem(
        const MediaItem& item, const std::optional<QString>& filePath, const std::shared_ptr<CatalogueStore>& store);
    const std::optional<MediaItem>& item() const { return m_item; }
    // Shows nothing and lets go of the store; reads under way are dropped.
    void clear();
    // Makes a plain section of this many lines, kept hidden for a later item to fill, while no item
    // is shown: the pane does this at idle, so that the first item does not make the selectable
    // labels (costly to make) while the user waits.
    void prepareSection(int lines);

    bool advancedExpanded() const { return m_advancedExpanded; }
    void setAdvancedExpanded(bool expanded);

    const std::optional<Branwick::MetadataDetails>& details() const { return m_details; }
    const Branwick::AVDetails& avDetails() const { return m_avDetails; }
    const std::vector<Branwick::AdvancedMetadataGroup>& advancedGroups() const { return m_advancedGroups; }
    bool advancedLoaded() const { return m_advancedLoaded; }
    // The titles of the sections shown, in order (for tests and the inspector's readers).
    QStringList sectionTitles() const;
    // The sections shown, in that order.
    std::vector<const InfoSection*> sections() const;
    // The map under the Location section; none while the item has no coordinates.
    BranwickUI::LocationMapView* locationMap() const { return m_map; }

private:
    void loadAdvanced();
    void rebuild();
    void buildSections(const std::function<void(const InfoRows&)>& addSection);
    void buildAdvanced();
    // The map of the item's place with the tiles the preferences name: the one shown, its camera
    // kept where the user moved it when the coordinates are the same, else opened on the new place.
    BranwickUI::LocationMapView* placeMap(double latitude, double longitude);

    QSettings* m_preferences = nullptr;
    std::optional<MediaItem> m_item;
    std::optional<QString> m_filePath;
    std::shared_ptr<CatalogueStore> m_store;
    std::optional<Branwick::MetadataDetails> m_details;
    Branwick::AVDetails m_avDetails;
    std::vector<Branwick::AdvancedMetadataGroup> m_advancedGroups;
    bool m_advancedLoaded = false;
    bool m_advancedExpanded = false;
    // Moves with every item shown; a read started for another item is dropped.
    std::uint64_t m_generation = 0;
    std::uint64_t m_advancedGeneration = 0;

    QWidget* m_sections = nullptr;
    QVBoxLayout* m_sectionsLayout = nullptr;
    QToolButton* m_advancedButton = nullptr;
    QWidget* m_advancedBody = nullptr;
    QVBoxLayout* m_advancedLayout = nullptr;
    BranwickUI::LocationMapView* m_map = nullptr;
    InfoSection* m_tagsSection = nullptr; // made anew each time: it holds a list of its own
    // Plain sections no longer shown, hidden and out of the layout, for the next item to fill: a
    // section's selectable labels are costly to make, and the pane goes back to an item often.
    std::vector<InfoSection*> m_spareSections;
};

} // namespace Trovella
