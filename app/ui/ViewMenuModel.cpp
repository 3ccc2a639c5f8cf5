/*
 * Flattens the field groups that Branwick supplies into one list of menu entries, so a group or
 * field added there appears here with no change to this code.
 */
#include "ViewMenuModel.h"

#include <algorithm>

namespace Trovella {

using Branwick::CellInfoField;

std::vector<MenuEntry> cellInfoMenuEntries(const std::vector<CellInfoField>& chosen, bool hasSession)
{
    std::vector<MenuEntry> entries;
    for (Branwick::CellInfoGroup group : Branwick::allCellInfoGroups) {
        entries.push_back(MenuEntry::make(MenuEntry::Kind::section, Branwick::title(group)));
        for (CellInfoField field : Branwick::fields(group)) {
            MenuEntry toggle = MenuEntry::make(MenuEntry::Kind::toggle, Branwick::title(field));
            // Order comes from the groups, not from the chosen list, which is searched only for
            // membership; a field listed twice there still gives one checked toggle.
            toggle.checked = std::find(chosen.begin(), chosen.end(), field) != chosen.end();
            toggle.enabled = hasSession;
            toggle.command = int(CellInfoCommand::toggleField);
            toggle.argument = int(field);
            entries.push_back(std::move(toggle));
        }
    }
    entries.push_back(MenuEntry::divider());
    MenuEntry none = MenuEntry::make(MenuEntry::Kind::action, QStringLiteral("Show None"));
    none.enabled = hasSession && !chosen.empty();
    none.command = int(CellInfoCommand::showNone);
    entries.push_back(std::move(none));
    return entries;
}

} // namespace Trovella
