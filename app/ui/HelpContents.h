#pragma once

// The manual's table of contents: seven chapters of pages, each page an HTML file named by its
// slug in the ":/Help" resource folder (or at the top of the resources).
// Plain values; any thread.

#include <QString>
#include <QUrl>

#include <optional>
#include <span>

namespace Trovella {

struct HelpPage {
    QString slug;
    QString title;
    bool operator==(const HelpPage&) const = default;

    static std::span<const HelpPage> all();
    // The first page with exactly this slug.
    static std::optional<HelpPage> find(const QString& slug);
    // The page file's resource URL ("qrc:/Help/<slug>.html", else "qrc:/<slug>.html"), or
    // nothing when neither resource exists or the slug is no page's.
    static std::optional<QUrl> pageURL(const QString& slug);
    // The page a URL names: its file name is "<slug>.html" (lower-case extension) for a slug of
    // the table; else nothing.
    static std::optional<QString> pageSlug(const QUrl& url);
};

struct HelpChapter {
    QString title;
    std::span<const HelpPage> pages;

    static std::span<const HelpChapter> all();
};

} // namespace Trovella
