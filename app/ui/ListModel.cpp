#include "ListModel.h"

#include "BadgeColors.h"

#include "app/model/LabelDefinition.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/ThumbnailLoader.h"

#include "Branwick/MediaFormat.h"
#include "Branwick/MediaKind.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

namespace Trovella {

using Branwick::SortKey;

const std::array<ListColumnSpec, listColumnCount>& listColumns()
{
    static const std::array<ListColumnSpec, listColumnCount> columns { {
        { ListColumn::thumbnail, "", 26, 0, false },
        { ListColumn::name, "Name", 220, 140, false },
        { ListColumn::kind, "Kind", 56, 0, false },
        { ListColumn::tags, "Tags", 120, 0, false },
        { ListColumn::label, "Label", 90, 0, false },
        { ListColumn::rating, "Rating", 80, 0, false },
        { ListColumn::dimensions, "Dimensions", 96, 0, true },
        { ListColumn::duration, "Duration", 64, 0, true },
        { ListColumn::size, "Size", 80, 0, true },
        { ListColumn::captured, "Captured", 140, 0, false },
        { ListColumn::modified, "Modified", 140, 0, false },
        { ListColumn::path, "Path", 260, 120, false },
    } };
    return columns;
}

std::optional<SortKey> sortKeyOfColumn(ListColumn column)
{
    switch (column) {
    case ListColumn::name:
        return SortKey::name;
    case ListColumn::kind:
        return SortKey::kind;
    case ListColumn::tags:
        return SortKey::tagNames;
    case ListColumn::label:
        return SortKey::label;
    case ListColumn::rating:
        return SortKey::rating;
    case ListColumn::dimensions:
        return SortKey::pixelCount;
    case ListColumn::duration:
        return SortKey::duration;
    case ListColumn::size:
        return SortKey::size;
    case ListColumn::captured:
        return SortKey::captureDate;
    case ListColumn::modified:
        return SortKey::modifiedDate;
    case ListColumn::path:
        return SortKey::path;
    case ListColumn::thumbnail:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ListColumn> columnOfSortKey(SortKey key)
{
    for (const ListColumnSpec& spec : listColumns()) {
        if (sortKeyOfColumn(spec.column) == key)
            return spec.column;
    }
    return std::nullopt;
}

namespace {
const QString dash = QStringLiteral("\u2014");

QString orDash(const std::optional<QString>& text)
{
    return text ? *text : dash;
}

QString dateTimeText(const QDateTime& when)
{
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), QLocale::ShortFormat);
}

QString dateText(double seconds, std::optional<std::int64_t> offset)
{
    if (!Branwick::Date::inRange(seconds))
        return dash;
    // Kept for the next paints: converting to a zone and formatting cost more than the rest of a
    // cell, and a repaint shows the dates the last one showed.
    struct Key {
        qint64 milliseconds;
        std::optional<std::int64_t> offset;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const
        {
            return std::hash<qint64>()(key.milliseconds) ^ (std::hash<std::int64_t>()(key.offset.value_or(-1)) << 1);
        }
    };
    thread_local std::unordered_map<Key, QString, KeyHash> texts;
    const Key key { qint64(seconds * 1000), offset };
    if (const auto found = texts.find(key); found != texts.end())
        return found->second;
    QDateTime when = QDateTime::fromMSecsSinceEpoch(key.milliseconds, QTimeZone::utc());
    when = offset ? when.toTimeZone(QTimeZone(int(*offset))) : when.toLocalTime();
    if (texts.size() >= 4096)
        texts.clear();
    return texts.emplace(key, dateTimeText(when)).first->second;
}

// Label numbers 1 … count carried by the mask, ascending.
std::vector<int> validLabels(std::uint16_t mask, std::size_t count)
{
    std::vector<int> labels;
    for (int n = 1; n <= int(count) && n < 16; ++n) {
        if (mask & (1u << n))
            labels.push_back(n);
    }
    return labels;
}
} // namespace

QString widestListDateText()
{
    // The 28th of every month, late in the evening: the widest month name wins.
    QString widest;
    const QFontMetrics metrics { QFont() };
    for (int month = 1; month <= 12; ++month) {
        const QString text = dateTimeText(QDateTime(QDate(2028, month, 28), QTime(23, 58, 58)));
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
            widest = text;
    }
    return widest;
}

QString ratingToolTip(int rating)
{
    if (rating < 1)
        return {};
    return QString::number(rating) + QStringLiteral(" star") + (rating == 1 ? QString() : QStringLiteral("s"));
}

QString listCellText(
    const ItemLibrary& library, Row row, ListColumn column, const std::vector<LabelDefinition>& definitions)
{
    const std::uint32_t flags = library.flags()[row];
    switch (column) {
    case ListColumn::thumbnail:
        return {};
    case ListColumn::name:
        return library.name(row);
    case ListColumn::kind:
        switch (Branwick::MediaKind(library.kinds()[row])) {
        case Branwick::MediaKind::image:
            return QStringLiteral("Image");
        case Branwick::MediaKind::video:
            return QStringLiteral("Video");
        case Branwick::MediaKind::audio:
            return QStringLiteral("Audio");
        }
        return {};
    case ListColumn::tags: {
        const std::uint32_t index = library.tagListIndexes()[row];
        if (index == 0)
            return {};
        QStringList names;
        for (const Branwick::FinderTag& tag : library.tagList(index))
            names << tag.name;
        return names.join(QStringLiteral(", "));
    }
    case ListColumn::label: {
        QStringList names;
        for (int n : validLabels(library.labelMasks()[row], definitions.size()))
            names << definitions[std::size_t(n - 1)].name;
        return names.join(QStringLiteral(", "));
    }
    case ListColumn::rating: {
        const int rating = std::clamp(library.ratings()[row], 0, 5);
        return QString(rating, QChar(0x2605));
    }
    case ListColumn::dimensions: {
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        if (flags & ItemFlag::hasPixelWidth)
            width = library.pixelWidths()[row];
        if (flags & ItemFlag::hasPixelHeight)
            height = library.pixelHeights()[row];
        const int quarter = ((library.rotations()[row] % 4) + 4) % 4;
        if (quarter == 1 || quarter == 3)
            std::swap(width, height);
        return orDash(Branwick::MediaFormat::dimensions(width, height));
    }
    case ListColumn::duration:
        return orDash(Branwick::MediaFormat::duration(
            (flags & ItemFlag::hasDuration) ? std::optional(library.durations()[row]) : std::nullopt));
    case ListColumn::size:
        return orDash(Branwick::MediaFormat::fileSize(
            (flags & ItemFlag::hasFileSize) ? std::optional(library.fileSizes()[row]) : std::nullopt));
    case ListColumn::captured:
        if (!(flags & ItemFlag::hasCaptureDate))
            return dash;
        return dateText(library.captureDates()[row],
            (flags & ItemFlag::hasCaptureOffset) ? std::optional(library.captureOffsets()[row]) : std::nullopt);
    case ListColumn::modified:
        if (!(flags & ItemFlag::hasModifiedAt))
            return dash;
        return dateText(library.modifiedDates()[row], std::nullopt);
    case ListColumn::path:
        return library.relativePath(row);
    }
    return {};
}

ListModel::ListModel(CatalogueSession& session, ThumbnailLoader& thumbnails, QObject* parent)
    : QAbstractTableModel(parent)
    , m_session(session)
    , m_thumbnails(thumbnails)
    , m_rowCount(int(session.displayList().size()))
{
    connect(&session.displayList(), &DisplayList::changed, this, &ListModel::displayChanged);
    connect(&session, &CatalogueSession::labelDefinitionsChanged, this, [this] {
        if (m_rowCount > 0)
            Q_EMIT dataChanged(index(0, int(ListColumn::label)), index(m_rowCount - 1, int(ListColumn::label)));
    });
    connect(&thumbnails, &ThumbnailLoader::imageArrived, this, &ListModel::thumbnailArrived);
}

void ListModel::setViewShown(bool shown)
{
    m_viewShown = shown;
    if (shown && std::exchange(m_resetPending, false))
        displayChanged();
}

void ListModel::displayChanged()
{
    if (!m_viewShown) {
        m_resetPending = true;
        return;
    }
    beginResetModel();
    m_rowCount = int(m_session.displayList().size());
    endResetModel();
}

void ListModel::thumbnailArrived(ItemID id)
{
    const int row = rowOf(id);
    if (row >= 0)
        Q_EMIT dataChanged(index(row, 0), index(row, 0), { Qt::DecorationRole });
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : listColumnCount;
}

std::optional<ItemID> ListModel::idAt(int row) const
{
    const std::vector<Row>& rows = m_session.displayList().rows();
    if (row < 0 || row >= m_rowCount || std::size_t(row) >= rows.size())
        return std::nullopt;
    return m_session.library().ids()[rows[std::size_t(row)]];
}

int ListModel::rowOf(ItemID id) const
{
    const std::optional<std::size_t> index = m_session.displayList().indexOf(id);
    return index && *index < std::size_t(m_rowCount) ? int(*index) : -1;
}

QPixmap ListModel::dots(const std::vector<QColor>& colors) const
{
    QString key;
    for (const QColor& color : colors)
        key += color.name(QColor::HexArgb);
    if (auto found = m_dotCache.constFind(key); found != m_dotCache.constEnd())
        return *found;
    constexpr int size = 8;
    constexpr int step = size - 2; // neighbours overlap
    QPixmap pixmap(step * int(colors.size()) + 2, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const QRectF dot(step * double(i) + 0.5, 0.5, size - 1, size - 1);
        painter.setPen(QPen(QPalette().color(QPalette::Base), 1));
        painter.setBrush(colors[i]);
        painter.drawEllipse(dot);
    }
    painter.end();
    m_dotCache.insert(key, pixmap);
    return pixmap;
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount)
        return {};
    const std::vector<Row>& rows = m_session.displayList().rows();
    if (std::size_t(index.row()) >= rows.size())
        return {};
    const Row row = rows[std::size_t(index.row())];
    const ItemLibrary& library = m_session.library();
    const auto column = ListColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        if (column == ListColumn::name && (library.flags()[row] & ItemFlag::missing))
            return QStringLiteral("\u26A0\u2002") + library.name(row);
        return listCellText(library, row, column, m_session.labelDefinitions());
    case Qt::DecorationRole:
        if (column == ListColumn::thumbnail) {
            const QImage image = m_thumbnails.image(library.ids()[row]);
            if (!image.isNull())
                return image;
            return {};
        }
        if (column == ListColumn::label) {
            std::vector<QColor> colors;
            const auto& definitions = m_session.labelDefinitions();
            for (int n : validLabels(library.labelMasks()[row], definitions.size())) {
                if (colors.size() == 4)
                    break;
                colors.push_back(labelColor(definitions[std::size_t(n - 1)].paletteIndex)
                                     .value_or(QPalette().color(QPalette::PlaceholderText)));
            }
            return colors.empty() ? QVariant() : QVariant(dots(colors));
        }
        if (column == ListColumn::tags) {
            const std::uint32_t list = library.tagListIndexes()[row];
            if (list == 0)
                return {};
            std::vector<QColor> colors;
            for (const Branwick::FinderTag& tag : library.tagList(list)) {
                if (colors.size() == 3)
                    break;
                if (auto color = finderTagColor(tag.colorIndex))
                    colors.push_back(*color);
            }
            return colors.empty() ? QVariant() : QVariant(dots(colors));
        }
        return {};
    case Qt::ToolTipRole:
        if (column == ListColumn::rating)
            return ratingToolTip(library.ratings()[row]);
        if (column == ListColumn::name && (library.flags()[row] & ItemFlag::missing))
            return QStringLiteral("Original file not found");
        return {};
    case Qt::ForegroundRole:
        if (column == ListColumn::rating)
            return QColor(0xff, 0xcc, 0x00);
        if (column == ListColumn::path || column == ListColumn::label || column == ListColumn::tags)
            return QPalette().color(QPalette::PlaceholderText);
        return {};
    case Qt::TextAlignmentRole:
        if (listColumns()[std::size_t(index.column())].numeric)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= listColumnCount)
        return {};
    const ListColumnSpec& spec = listColumns()[std::size_t(section)];
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(spec.title);
    if (role == Qt::TextAlignmentRole && spec.numeric)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace Trovella
