#pragma once

// One entry of a menu model: what a menu shows and what choosing it asks for, as a plain value,
// so the content of a menu is built and tested without widgets. A widget menu is made from a list
// of entries by MenuBuilding (app/ui). Any thread.

#include <QString>

#include <cstdint>
#include <vector>

namespace Trovella {

struct MenuEntry {
    enum class Kind { action, toggle, divider, submenu, section }; // section: a heading, not chosen
    // A small icon before the title: a dot in a Finder tag's colour (markIndex: its colour index)
    // or a label's (markIndex: its palette index), or a yellow star.
    enum class Mark { none, tagDot, labelDot, star };
    Kind kind = Kind::action;
    QString title;
    Mark mark = Mark::none;
    int markIndex = 0;
    bool checked = false;
    bool enabled = true;
    // What choosing the entry does; its meaning belongs to the menu that made it.
    int command = 0;
    std::int64_t argument = 0;
    std::vector<MenuEntry> children; // a submenu's entries

    static MenuEntry make(Kind kind, const QString& title = {})
    {
        MenuEntry entry;
        entry.kind = kind;
        entry.title = title;
        return entry;
    }
    static MenuEntry divider() { return make(Kind::divider); }
    bool operator==(const MenuEntry&) const = default;
};

} // namespace Trovella
