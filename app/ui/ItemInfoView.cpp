/*
 * Shows the metadata of one item as a column of sections, redrawn from the members by rebuild
 * whenever one of them changes. setItem stores the item and starts separate loads for the metadata
 * digest, the track details and, when unfolded, the advanced fields; each result is stored and
 * brings another rebuild, so sections appear as their data arrives. Two generation counters drop
 * results that belong to an earlier item or request. Section widgets are recycled between
 * rebuilds, those not needed waiting hidden in m_spareSections, and a single map is kept while
 * items have a location.
 */
#include "ItemInfoView.h"

#include "InfoSection.h"

#include "app/session/ItemInfoLoading.h"
#include "app/session/ItemInfoRows.h"

#include "Branwick/MapTileTemplate.h"
#include "Branwick/MediaFormat.h"

#include "BranwickUI/LocationMapView.h"
#include "BranwickUI/MapTileSource.h"
#include "BranwickUI/WrappedTextLabel.h"

#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace Trovella {

namespace {
const QString advancedKey = QStringLiteral("infoAdvancedExpanded");

// Decides both whether track details are loaded and whether their sections are built.
bool hasTracks(const MediaItem& item)
{
    return item.kind == Branwick::MediaKind::video || item.kind == Branwick::MediaKind::audio;
}

QFont infoCaptionFont(QFont font, QFont::Weight weight)
{
    // A 10 point font becomes 8.5 points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(weight);
    return font;
}
} // namespace

ItemInfoView::ItemInfoView(QSettings* preferences, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
{
    // Without preferences the advanced part starts folded and its state is not stored.
    m_advancedExpanded = preferences && preferences->value(advancedKey, false).toBool();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(16);
    m_sections = new QWidget(this);
    m_sectionsLayout = new QVBoxLayout(m_sections);
    m_sectionsLayout->setContentsMargins(0, 0, 0, 0);
    m_sectionsLayout->setSpacing(16);
    layout->addWidget(m_sections);

    m_advancedButton = new QToolButton(this);
    m_advancedButton->setAutoRaise(true);
    m_advancedButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedButton->setText(QStringLiteral("ADVANCED"));
    m_advancedButton->setToolTip(
        QStringLiteral("Every readable metadata field \u2014 file system, EXIF, TIFF, GPS\u2026"));
    m_advancedButton->setFont(infoCaptionFont(font(), QFont::DemiBold));
    connect(m_advancedButton, &QToolButton::clicked, this, [this] { setAdvancedExpanded(!m_advancedExpanded); });
    layout->addWidget(m_advancedButton, 0, Qt::AlignLeft);
    m_advancedBody = new QWidget(this);
    m_advancedLayout = new QVBoxLayout(m_advancedBody);
    m_advancedLayout->setContentsMargins(0, 0, 0, 0);
    m_advancedLayout->setSpacing(16);
    layout->addWidget(m_advancedBody);
    layout->addStretch(1);
    // With no item yet, this hides the advanced button and body.
    rebuild();
}

void ItemInfoView::setItem(
    const MediaItem& item, const std::optional<QString>& filePath, const std::shared_ptr<CatalogueStore>& store)
{
    // Must be worked out before the members below are overwritten. The same id in the same store
    // counts as the same item: its new fields are drawn, but no load is started.
    const bool sameItem = m_item && m_item->id == item.id && m_store == store;
    const bool sameTracks = sameItem && m_item->kind == item.kind;
    m_item = item;
    m_filePath = filePath;
    m_store = store;
    if (sameItem) {
        rebuild();
        return;
    }
    // Raised before any load starts, so each callback carries the number of its own item and a
    // late answer for an earlier one fails the comparison.
    const std::uint64_t generation = ++m_generation;
    // The previous item's camera and location stay until the new digest arrives.
    ItemInfoLoading::metadataDetails(store, item.id, this, [this, generation](auto details) {
        if (generation != m_generation)
            return;
        m_details = std::move(details);
        rebuild();
    });
    if (!sameTracks) {
        // Unlike the digest, the track details are emptied at once, so an item without tracks or
        // without a path keeps none from the one before.
        m_avDetails = {};
        if (hasTracks(item) && filePath) {
            ItemInfoLoading::avDetails(*filePath, this, [this, generation](Branwick::AVDetails details) {
                if (generation != m_generation)
                    return;
                m_avDetails = std::move(details);
                rebuild();
            });
        }
    }
    // Comes before the rebuild because it marks the groups as not loaded; the rebuild then shows
    // progress instead of the previous item's fields. While folded nothing is loaded, as unfolding
    // starts the load itself.
    if (m_advancedExpanded)
        loadAdvanced();
    rebuild();
}

void ItemInfoView::clear()
{
    // Raising both counters makes loads still under way discard their results, which would
    // otherwise fill the emptied view again.
    ++m_generation;
    ++m_advancedGeneration;
    m_item.reset();
    m_filePath.reset();
    m_store.reset();
    m_details.reset();
    m_avDetails = {};
    m_advancedGroups.clear();
    m_advancedLoaded = false;
    rebuild();
}

// Makes a hidden section with the given number of blank rows ahead of the first item, so that the
// first rebuild can fill it instead of creating one. Once an item is shown it does nothing.
void ItemInfoView::prepareSection(int lines)
{
    if (m_item)
        return;
    InfoRows rows;
    rows.rows.resize(std::size_t(lines));
    auto* section = new InfoSection(rows, m_sections);
    section->hide();
    m_spareSections.push_back(section);
}

void ItemInfoView::setAdvancedExpanded(bool expanded)
{
    if (expanded == m_advancedExpanded)
        return;
    m_advancedExpanded = expanded;
    if (m_preferences)
        m_preferences->setValue(advancedKey, expanded);
    // Each unfolding loads again, since the groups held may belong to an item shown before the
    // part was folded.
    if (expanded && m_item)
        loadAdvanced();
    rebuild();
}

void ItemInfoView::loadAdvanced()
{
    m_advancedLoaded = false;
    const std::uint64_t generation = ++m_advancedGeneration;
    const std::uint64_t itemGeneration = m_generation;
    // For a missing item the loader gets no path, even if one is known.
    const std::optional<QString> path = m_item->isMissing ? std::nullopt : m_filePath;
    ItemInfoLoading::advancedMetadata(m_store, m_item->id, path, this,
        [this, generation, itemGeneration](std::vector<Branwick::AdvancedMetadataGroup> groups) {
            // The first test catches a newer advanced load. The second catches a change of item
            // while folded, which starts no advanced load and so leaves the first counter as it
            // was.
            if (generation != m_advancedGeneration || itemGeneration != m_generation)
                return;
            m_advancedGroups = std::move(groups);
            m_advancedLoaded = true;
            rebuild();
        });
}

QStringList ItemInfoView::sectionTitles() const
{
    QStringList titles;
    for (const InfoSection* section : sections())
        titles.append(section->content().title);
    return titles;
}

std::vector<const InfoSection*> ItemInfoView::sections() const
{
    // InfoSection has no meta-object of its own, so findChildren<InfoSection*> would take any widget
    // (and sections kept hidden for later items); the layouts give the order shown.
    std::vector<const InfoSection*> shown;
    const auto add = [&shown](const QLayout* layout) {
        for (int i = 0; i < layout->count(); ++i) {
            // The cast passes over the other widgets in these layouts: the map, the progress bar
            // and the note that there is no metadata.
            if (const auto* section = dynamic_cast<const InfoSection*>(layout->itemAt(i)->widget()))
                shown.push_back(section);
        }
    };
    add(m_sectionsLayout);
    if (m_advancedExpanded)
        add(m_advancedLayout);
    return shown;
}

void ItemInfoView::rebuild()
{
    // The plain sections shown are given the new rows in order, and the map stays: stepping from
    // item to item then makes no widgets.
    std::vector<InfoSection*> reusable;
    // takeAt hands over the layout entry but leaves the widget alive under its parent, so each
    // widget must be kept, recycled or deleted here.
    while (QLayoutItem* entry = m_sectionsLayout->takeAt(0)) {
        QWidget* widget = entry->widget();
        delete entry;
        // The map leaves the layout but is not deleted yet; it is added again or deleted further
        // down, depending on whether the item has a location.
        if (widget == m_map)
            continue;
        auto* section = dynamic_cast<InfoSection*>(widget);
        // The tags section has an extra label in its layout, so it is deleted and made anew rather
        // than given to another set of rows.
        if (section && section != m_tagsSection)
            reusable.push_back(section);
        else
            delete widget;
    }
    // The section it pointed to was deleted in the loop above.
    m_tagsSection = nullptr;
    // Those shown keep their order, and the hidden ones follow.
    for (InfoSection* section : std::exchange(m_spareSections, {}))
        reusable.push_back(section);
    std::size_t reused = 0;
    const auto addSection = [&](const InfoRows& rows) {
        InfoSection* section = nullptr;
        if (reused < reusable.size()) {
            section = reusable[reused++];
            section->setContent(rows);
            // A section from the spare list is hidden until now.
            section->show();
        } else {
            section = new InfoSection(rows, m_sections);
        }
        m_sectionsLayout->addWidget(section);
    };
    // Advanced widgets are not recycled: they are deleted on each rebuild and made again only
    // while unfolded.
    while (QLayoutItem* entry = m_advancedLayout->takeAt(0)) {
        delete entry->widget();
        delete entry;
    }
    m_advancedButton->setArrowType(m_advancedExpanded ? Qt::DownArrow : Qt::RightArrow);
    m_advancedButton->setVisible(m_item.has_value());
    m_advancedBody->setVisible(m_item && m_advancedExpanded);
    if (m_item) {
        buildSections(addSection);
    } else {
        delete std::exchange(m_map, nullptr);
    }
    // If three sections were at hand and the new item needs two, the third is hidden and kept for
    // a later item.
    for (std::size_t i = reused; i < reusable.size(); ++i) {
        reusable[i]->hide();
        m_spareSections.push_back(reusable[i]);
    }
    if (m_item && m_advancedExpanded)
        buildAdvanced();
}

// Adds the sections in the order they are shown, so the order of these blocks is the order on
// screen. Needs an item, and layouts that rebuild has already emptied.
void ItemInfoView::buildSections(const std::function<void(const InfoRows&)>& addSection)
{
    const MediaItem& item = *m_item;
    addSection({ QStringLiteral("File"), ItemInfoRows::fileRows(item, m_filePath) });
    if (!item.tags.empty()) {
        // Without rows the section is only a title; the tags go into its layout as one label, a
        // line for each tag.
        InfoRows tags { QStringLiteral("Tags"), {} };
        m_tagsSection = new InfoSection(tags, m_sections);
        QStringList names;
        for (const Branwick::FinderTag& tag : item.tags)
            names.append(QStringLiteral("\u25CF ") + tag.name);
        auto* list = new BranwickUI::WrappedTextLabel(names.join(u'\n'), m_sections);
        list->setFont(infoCaptionFont(font(), QFont::Normal));
        m_tagsSection->layout()->addWidget(list);
        m_sectionsLayout->addWidget(m_tagsSection);
    }
    if (m_details && m_details->hasCameraDetails())
        addSection({ QStringLiteral("Photo"), ItemInfoRows::cameraRows(*m_details) });
    if (m_details && m_details->hasLocation()) {
        addSection({ QStringLiteral("Location"),
            { { QStringLiteral("Coordinates"),
                Branwick::MediaFormat::coordinates(m_details->latitude, m_details->longitude)
                    .value_or(QString()) } } });
        // Reading both coordinates relies on hasLocation being true only when both are set.
        m_sectionsLayout->addWidget(placeMap(*m_details->latitude, *m_details->longitude));
    } else {
        // An item without a location drops the map, and the next one with a location gets a new
        // one.
        delete std::exchange(m_map, nullptr);
    }
    if (hasTracks(item)) {
        for (const InfoRows& section : ItemInfoRows::trackSections(m_avDetails))
            addSection(section);
    }
}

// Shows one of three states: loading, loaded with nothing found, or one section per group. rebuild
// calls it only with an item and the part unfolded.
void ItemInfoView::buildAdvanced()
{
    if (!m_advancedLoaded) {
        auto* progress = new QProgressBar(m_advancedBody);
        // An empty range turns the bar into a busy indicator, as the length of the load is not
        // known.
        progress->setRange(0, 0);
        progress->setMaximumWidth(80);
        progress->setTextVisible(false);
        m_advancedLayout->addWidget(progress);
    } else if (m_advancedGroups.empty()) {
        auto* none = new QLabel(QStringLiteral("No additional metadata in this file."), m_advancedBody);
        none->setFont(infoCaptionFont(font(), QFont::Normal));
        none->setForegroundRole(QPalette::PlaceholderText);
        m_advancedLayout->addWidget(none);
    } else {
        for (const Branwick::AdvancedMetadataGroup& group : m_advancedGroups) {
            InfoRows rows { group.title, {} };
            rows.rows.reserve(group.entries.size());
            for (const Branwick::AdvancedMetadataEntry& entry : group.entries)
                rows.rows.push_back({ entry.key, entry.value });
            m_advancedLayout->addWidget(new InfoSection(rows, m_advancedBody));
        }
    }
}

// Returns the view's one map, made on first need and afterwards moved to the new place and name.
// The caller puts it in the layout, since rebuild has taken it out.
BranwickUI::LocationMapView* ItemInfoView::placeMap(double latitude, double longitude)
{
    const Branwick::WebMercator::Coordinate place { latitude, longitude };
    // Stays null without preferences or when the stored template does not parse; the map is then
    // given no tile source.
    std::shared_ptr<BranwickUI::MapTileSource> tiles;
    if (m_preferences) {
        const auto pattern = Branwick::MapTileTemplate::parse(
            m_preferences->value(QLatin1String(Branwick::MapTileTemplate::preferenceKey)).toString());
        if (pattern)
            tiles = BranwickUI::MapTileSource::shared(*pattern);
    }
    if (!m_map) {
        m_map = new BranwickUI::LocationMapView(place, m_item->name, std::move(tiles), m_sections);
        return m_map;
    }
    m_map->setPlace(place);
    m_map->setName(m_item->name);
    // The tiles are set on each call, so a changed template, or one no longer there, takes effect
    // at the next rebuild.
    m_map->setTiles(std::move(tiles));
    return m_map;
}

} // namespace Trovella
