/*
 * Turns symbol names into icons. symbolIcon finds the symbol's table entry, and plainIcon gets its
 * icon once, from the desktop's icon theme or else from a file of the application's own.
 * Full-colour icons are returned as they are; monochrome ones are wrapped in a TintedIconEngine,
 * which colours them as they are drawn. The lookups and the palette-coloured icons stay in static
 * maps without a lock, so calls belong on the GUI thread. installIconThemes has to run before the
 * first symbolIcon, because a failed lookup is kept as well.
 */
#include "SymbolIcons.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QLoggingCategory>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>

#include <array>
#include <map>
#include <optional>
#include <tuple>

namespace BranwickUI {

namespace {

Q_LOGGING_CATEGORY(iconLog, "fr.korrin.Trovella.icons")

// Monochrome entries name only symbolic icons: a full-colour one drawn in one colour is a blot.
constexpr std::array table {
    // Sidebar, tiles, sources and the organize panel
    SymbolSource { "folder", "folder", nullptr, false },
    SymbolSource { "folder.fill", "folder-open", nullptr, false },
    SymbolSource { "folder.badge.questionmark", "folder", nullptr, false },
    SymbolSource { "rectangle.stack", "folder-pictures", nullptr, false },
    SymbolSource { "photo.on.rectangle.angled", "folder-pictures", nullptr, false },
    SymbolSource { "gearshape", "emblem-system", nullptr, false },
    SymbolSource { "doc", "text-x-generic-symbolic", nullptr, true },
    SymbolSource { "camera", "camera-photo-symbolic", nullptr, true },
    SymbolSource { "person", "avatar-default-symbolic", nullptr, true },
    SymbolSource { "tag", "", ":/symbols/tag.svg", true },
    SymbolSource { "info.circle", "help-about-symbolic", nullptr, true },
    SymbolSource { "star.leadinghalf.filled", "", ":/symbols/star.leadinghalf.filled.svg", true },
    SymbolSource { "circle.lefthalf.filled", "", ":/symbols/circle.lefthalf.filled.svg", true },
    SymbolSource { "square.grid.2x2", "view-grid-symbolic view-app-grid-symbolic", nullptr, true },
    SymbolSource { "ellipsis.circle", "view-more-symbolic view-more-horizontal-symbolic", nullptr, true },
    SymbolSource { "rectangle.bottomthird.inset.filled", "", ":/symbols/rectangle.bottomthird.inset.filled.svg", true },
    SymbolSource { "externaldrive", "drive-harddisk", nullptr, false },
    SymbolSource { "externaldrive.trianglebadge.exclamationmark", "dialog-warning", nullptr, false },
    // Sources tab status
    SymbolSource { "exclamationmark.triangle.fill", "dialog-warning", nullptr, false },
    SymbolSource { "eject.circle.fill", "media-eject-symbolic", nullptr, true },
    SymbolSource { "questionmark.folder.fill", "", ":/symbols/questionmark.folder.fill.svg", false },
    // Kinds of media
    SymbolSource { "photo", "image-x-generic", nullptr, false },
    SymbolSource { "film", "video-x-generic", nullptr, false },
    SymbolSource { "waveform", "audio-x-generic", nullptr, false },
    // Reviews
    SymbolSource { "checkmark.circle", "emblem-ok-symbolic object-select-symbolic", nullptr, true },
    SymbolSource { "slider.horizontal.3", "", ":/symbols/slider.horizontal.3.svg", true },
    SymbolSource { "flask", "applications-science-symbolic", nullptr, true },
    SymbolSource { "chevron.backward", "go-previous-symbolic", nullptr, true },
    SymbolSource { "chevron.forward", "go-next-symbolic", nullptr, true },
    // Buttons
    SymbolSource { "plus", "list-add-symbolic", nullptr, true },
    SymbolSource { "minus", "list-remove-symbolic", nullptr, true },
    SymbolSource { "plus.circle", "list-add-symbolic", nullptr, true },
    SymbolSource { "minus.circle", "list-remove-symbolic", nullptr, true },
    SymbolSource { "xmark", "window-close-symbolic", nullptr, true },
    SymbolSource { "trash", "user-trash-symbolic", nullptr, true },
    SymbolSource { "doc.on.doc", "edit-copy-symbolic", nullptr, true },
    SymbolSource { "doc.on.clipboard", "edit-paste-symbolic", nullptr, true },
    // Players and the slideshow
    SymbolSource { "backward.fill", "media-seek-backward-symbolic", nullptr, true },
    SymbolSource { "forward.fill", "media-seek-forward-symbolic", nullptr, true },
    SymbolSource { "play.fill", "media-playback-start-symbolic", nullptr, true },
    SymbolSource { "pause.fill", "media-playback-pause-symbolic", nullptr, true },
    SymbolSource { "speaker.wave.2.fill", "audio-volume-medium-symbolic", nullptr, true },
    SymbolSource { "square.2.layers.3d", "", ":/symbols/square.2.layers.3d.svg", true },
    // Search tokens
    SymbolSource { "circle.fill", "", ":/symbols/circle.fill.svg", true },
    SymbolSource { "star.fill", "starred-symbolic", nullptr, true },
    SymbolSource { "tag.fill", "", ":/symbols/tag.svg", true },
    SymbolSource { "line.3.horizontal.decrease.circle", "", ":/symbols/line.3.horizontal.decrease.circle.svg", true },
    SymbolSource { "calendar", "x-office-calendar-symbolic", nullptr, true },
    SymbolSource { "mappin.and.ellipse", "mark-location-symbolic", nullptr, true },
};

// Draws its source in one colour: the one given, or the application palette's text colour of the
// moment, for the mode asked.
class TintedIconEngine : public QIconEngine {
public:
    // Without a colour the engine follows the application palette.
    TintedIconEngine(QIcon source, std::optional<QColor> colour)
        : m_source(std::move(source))
        , m_colour(std::move(colour))
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        const QColor colour = colourFor(mode);
        // The mode enters the key only through its colour, so modes that share a colour share a
        // pixmap. After a palette change the new colour misses the old entries, and no outdated
        // pixmap is drawn.
        const auto key = std::make_tuple(size.width(), size.height(), int(state), colour.rgba());
        if (const auto found = m_made.find(key); found != m_made.end())
            return found->second;
        // The source is asked for its Normal look in every mode; the tint alone shows disabled or
        // selected, and a greyed source would be dimmed twice.
        QPixmap pixmap = m_source.pixmap(size, QIcon::Normal, state);
        if (!pixmap.isNull()) {
            QPainter painter(&pixmap);
            // SourceIn replaces the colour and multiplies the opacities, so smooth edges survive:
            // an edge pixel of opacity 0.5 filled with a colour of opacity 0.4 ends at 0.2.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(pixmap.rect(), colour);
        }
        // Palettes change rarely; a few sizes and colours cover a window.
        if (m_made.size() > 32)
            m_made.clear();
        m_made.emplace(key, pixmap);
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The pixmap is requested in device pixels and then marked with the ratio, so that its
        // size below is in the painter's units.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        const QSizeF shown = drawn.deviceIndependentSize();
        // The source may give a smaller pixmap than asked for; it is centred, not stretched. At
        // ratio 1, a 16 by 16 pixmap in a 24 by 24 rectangle is moved 4 to the right and 4 down.
        painter->drawPixmap(
            QPointF(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2),
            drawn);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.availableSizes(mode, state);
    }

    QString iconName() override { return m_source.name(); }
    bool isNull() override { return m_source.isNull(); }
    QString key() const override { return QStringLiteral("TintedIconEngine"); }
    // The copy keeps the source and the colour, or the lack of one, but starts with an empty
    // cache.
    QIconEngine* clone() const override { return new TintedIconEngine(m_source, m_colour); }

private:
    QColor colourFor(QIcon::Mode mode) const
    {
        if (m_colour) {
            QColor colour = *m_colour;
            // Scales the colour's own opacity: an opaque colour goes to 0.4, a half-transparent
            // one to 0.2. Selected does not change a given colour.
            if (mode == QIcon::Disabled)
                colour.setAlphaF(colour.alphaF() * 0.4f);
            return colour;
        }
        // Read at each request, so an icon made earlier takes the new colours the next time it is
        // drawn.
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        // Normal and Active look the same.
        default:
            return palette.color(QPalette::Active, QPalette::WindowText);
        }
    }

    QIcon m_source;
    std::optional<QColor> m_colour;
    // Finished pixmaps by width, height, state and colour.
    std::map<std::tuple<int, int, int, QRgb>, QPixmap> m_made;
};

// Returns a pointer into the static table, or null for an unknown symbol. These pointers stay
// valid for the whole run, which lets the maps below use them as keys.
const SymbolSource* sourceOf(const QString& symbol)
{
    for (const SymbolSource& source : table) {
        if (symbol == QLatin1String(source.symbol))
            return &source;
    }
    return nullptr;
}

// Pixmaps at the usual sizes, so the icon has sizes to offer and draws without the SVG engine.
QIcon ownIcon(const char* file)
{
    const QIcon drawn(QString::fromLatin1(file));
    QIcon icon;
    for (int side : { 16, 22, 24, 32, 48, 64, 96, 128 }) {
        const QPixmap pixmap = drawn.pixmap(side, side);
        // Sizes that could not be drawn are left out; if none could, the icon stays null and
        // plainIcon reports it.
        if (!pixmap.isNull())
            icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon sourceIcon(const SymbolSource& source)
{
    // The names are tried from left to right, and one whose icon offers no sizes counts as
    // missing. For "view-grid-symbolic view-app-grid-symbolic", the second is tried only when the
    // first gives nothing.
    for (const QString& name : QString::fromLatin1(source.themeNames).split(u' ', Qt::SkipEmptyParts)) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull() && !icon.availableSizes().isEmpty())
            return icon;
    }
    // The own file is the last resort, after the theme names.
    if (source.ownFile)
        return ownIcon(source.ownFile);
    return {};
}

// Looking an icon up in the theme costs far more than drawing it: each is looked up once.
const QIcon& plainIcon(const SymbolSource& source)
{
    static std::map<const SymbolSource*, QIcon> made;
    if (const auto found = made.find(&source); found != made.end())
        return found->second;
    QIcon icon = sourceIcon(source);
    // A null icon is stored too, so a symbol without an icon is reported once and not at each
    // request.
    if (icon.isNull())
        qCWarning(iconLog, "no icon for the symbol %s", source.symbol);
    // Later insertions into a std::map do not move its elements, so the returned reference stays
    // valid.
    return made.emplace(&source, std::move(icon)).first->second;
}

} // namespace

// The span refers to the static table itself, so it may be kept.
std::span<const SymbolSource> symbolTable()
{
    return table;
}

void installIconThemes()
{
    // The paths already set stay in front and keep their precedence. A data directory such as
    // /usr/share adds /usr/share/icons, if that exists and is not listed; a second call therefore
    // adds no path twice.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir())
            paths.append(icons);
    }
    QIcon::setThemeSearchPaths(paths);
    // Without a desktop there is no theme at all, and hicolor holds few icons.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("hicolor"));
    // Only an unset fallback or hicolor is replaced; any other choice is left as it is.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QIcon symbolIcon(const QString& symbol)
{
    const SymbolSource* source = sourceOf(symbol);
    if (!source) {
        // Unlike a missing icon, an unknown name is reported at every call.
        qCWarning(iconLog, "unknown symbol %s", qUtf8Printable(symbol));
        return {};
    }
    const QIcon& plain = plainIcon(*source);
    // A null icon is returned without an engine, since there is nothing to tint.
    if (!source->monochrome || plain.isNull())
        return plain;
    // One engine per symbol: its pixmaps are kept for the next time it is drawn.
    static std::map<const SymbolSource*, QIcon> tinted;
    if (const auto found = tinted.find(source); found != tinted.end())
        return found->second;
    // The QIcon takes ownership of the engine. Copies of a QIcon share their engine, so callers
    // also share the cached pixmaps.
    return tinted.emplace(source, QIcon(new TintedIconEngine(plain, std::nullopt))).first->second;
}

// The colour applies to monochrome symbols only; full-colour ones ignore it.
QIcon symbolIcon(const QString& symbol, const QColor& colour)
{
    const SymbolSource* source = sourceOf(symbol);
    if (!source) {
        qCWarning(iconLog, "unknown symbol %s", qUtf8Printable(symbol));
        return {};
    }
    const QIcon& plain = plainIcon(*source);
    if (!source->monochrome || plain.isNull())
        return plain;
    // Each call makes a new engine with an empty cache, so a caller that draws repeatedly should
    // keep the icon it got.
    return QIcon(new TintedIconEngine(plain, colour));
}

} // namespace BranwickUI
