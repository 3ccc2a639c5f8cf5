#pragma once

// The Finder-like text order of names and paths: case-insensitive, digits compared by their value,
// accents significant, locale-aware (ICU collation for the default locale; the root collation for
// the C locale, so digits still sort by value there). Compare texts directly, or compute a sort key
// once per text and compare keys bytewise, which gives the same order.
//
// Thread affinity: one collator per thread; forThisThread() gives this thread's, made on first use
// with the default locale of that moment.

#include <QStringView>

#include <cstdint>
#include <string>
#include <vector>

struct UCollator;

namespace Branwick {

class FinderCollator {
public:
    static FinderCollator& forThisThread();
    ~FinderCollator();

    FinderCollator(const FinderCollator&) = delete;
    FinderCollator& operator=(const FinderCollator&) = delete;

    // Negative, zero or positive.
    int compare(QStringView left, QStringView right) const;
    // Appends the sort key of text to key (no terminating NUL); keys compare bytewise in Finder order.
    void appendSortKey(QStringView text, std::string& key) const;
    // The same for UTF-8 text; invalid sequences read as U+FFFD.
    void appendSortKeyUtf8(std::string_view text, std::string& key);

private:
    FinderCollator();

    UCollator* m_collator = nullptr;
    std::vector<char16_t> m_buffer;
};

} // namespace Branwick
