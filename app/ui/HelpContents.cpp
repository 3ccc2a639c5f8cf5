/*
 * Holds the manual's pages in one fixed table and answers lookups from it. The table is the single
 * source: find() searches it, pageURL() and pageSlug() accept only slugs that find() knows, and
 * the chapters are slices of it by position. The spans handed out point into static arrays, so
 * they stay valid while the program runs.
 */
#include "HelpContents.h"

#include <QFile>
#include <QFileInfo>

#include <array>

namespace Trovella {

namespace {

HelpPage page(const char* slug, const char* title)
{
    return { QString::fromUtf8(slug), QString::fromUtf8(title) };
}

const std::array<HelpPage, 32>& pageTable()
{
    // Built once, on the first call. The order matters, because HelpChapter::all() cuts the table
    // by index: a page added or moved here needs the slices there adjusted.
    static const std::array<HelpPage, 32> table {
        page("index", "Welcome"),
        page("first-catalogue", "Your First Catalogue"),
        page("the-window", "The Window"),
        page("thumbnails", "Thumbnails View"),
        page("list-view", "List View"),
        page("media-view", "Media View"),
        page("magnifier", "The Magnifier"),
        page("sorting", "Sorting and Arranging"),
        page("search", "Search and Filters"),
        page("advanced-search", "Advanced Search"),
        page("organize-panel", "The Organize Panel"),
        page("duplicates-and-similar", "Duplicates and Similar Images"),
        page("compare", "Compare"),
        page("annotating", "Annotating"),
        page("labels-and-ratings", "Labels and Ratings"),
        page("albums", "Albums and Folders"),
        page("smart-albums", "Smart Albums"),
        page("hiding-and-removing", "Hiding and Removing"),
        page("rotation-and-thumbnails", "Rotation and Thumbnails"),
        page("drag-and-drop", "Drag and Drop"),
        page("sources", "Sources and Rescanning"),
        page("offline-and-missing", "Offline Volumes and Missing Files"),
        page("import-criteria", "Import Criteria"),
        page("catalogue-info", "Catalogue Info"),
        page("export", "Exporting Information"),
        page("locking", "Locking a Catalogue"),
        page("slideshow", "Slideshow"),
        page("analysis", "Image Analysis"),
        page("settings", "Settings"),
        page("shortcuts", "Keyboard Shortcuts"),
        page("menus", "Menu Reference"),
        page("formats-and-storage", "Formats, Storage and Limits"),
    };
    return table;
}

} // namespace

std::span<const HelpPage> HelpPage::all()
{
    return pageTable();
}

std::optional<HelpPage> HelpPage::find(const QString& slug)
{
    for (const HelpPage& page : pageTable()) {
        if (page.slug == slug)
            return page;
    }
    return std::nullopt;
}

std::optional<QUrl> HelpPage::pageURL(const QString& slug)
{
    // A slug outside the table gets no URL, even if a resource of that name exists.
    if (!find(slug))
        return std::nullopt;
    for (const QString& path : { QStringLiteral("/Help/%1.html").arg(slug), QStringLiteral("/%1.html").arg(slug) }) {
        // QFile names a resource ":/Help/search.html" and a URL names it "qrc:/Help/search.html",
        // so the bare path takes either prefix.
        if (QFile::exists(QLatin1Char(':') + path))
            return QUrl(QStringLiteral("qrc:") + path);
    }
    return std::nullopt;
}

std::optional<QString> HelpPage::pageSlug(const QUrl& url)
{
    // Only the last part of the path counts: "qrc:/Help/search.html#tips" gives "search.html" and
    // then "search", whatever the folder or fragment.
    const QString name = QFileInfo(url.path()).fileName();
    if (!name.endsWith(QLatin1String(".html")))
        return std::nullopt;
    const QString slug = name.chopped(5);
    if (!find(slug))
        return std::nullopt;
    return slug;
}

std::span<const HelpChapter> HelpChapter::all()
{
    // The slices join without gaps and cover the table: 3 + 5 + 5 + 7 + 6 + 2 + 4 = 32. "Finding",
    // for example, starts at index 8, "search", and ends at index 12, "compare".
    static const std::array<HelpChapter, 7> chapters = [] {
        const std::span<const HelpPage> p(pageTable());
        return std::array<HelpChapter, 7> {
            HelpChapter { QStringLiteral("Getting Started"), p.subspan(0, 3) },
            HelpChapter { QStringLiteral("Browsing"), p.subspan(3, 5) },
            HelpChapter { QStringLiteral("Finding"), p.subspan(8, 5) },
            HelpChapter { QStringLiteral("Organizing"), p.subspan(13, 7) },
            HelpChapter { QStringLiteral("Sources and Files"), p.subspan(20, 6) },
            HelpChapter { QStringLiteral("Presenting"), p.subspan(26, 2) },
            HelpChapter { QStringLiteral("Reference"), p.subspan(28, 4) },
        };
    }();
    return chapters;
}

} // namespace Trovella
