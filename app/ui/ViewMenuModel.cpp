#include "ViewMenuModel.h"

#include <algorithm>

namespace Trovella {

using Branwick::CellInfoField;

ViewMenuState viewMenuState(const ViewMenuInputs& in)
{
    ViewMenuState state;
    for (std::size_t index = 0; index < Branwick::allViewModes.size(); ++index) {
        state.modes[index].checked = in.hasSession && in.viewMode == Branwick::allViewModes[index];
        state.modes[index].enabled = in.hasSession && !in.showsOtherContent;
    }
    state.sortByEnabled = in.hasSession;
    state.thumbnailSizeEnabled = in.hasSession && !in.isImporting && !in.isRegenerating && !in.isRebuildingThumbnails;
    state.cellInfoEnabled = in.hasSession;
    return state;
}

std::vector<MenuEntry> cellInfoMenuEntries(const std::vector<CellInfoField>& chosen, bool hasSession)
{
    std::vector<MenuEntry> entries;
    for (Branwick::CellInfoGroup group : Branwick::allCellInfoGroups) {
        entries.push_back(MenuEntry::make(MenuEntry::Kind::section, Branwick::title(group)));
        for (CellInfoField field : Branwick::fields(group)) {
            MenuEntry toggle = MenuEntry::make(MenuEntry::Kind::toggle, Branwick::title(field));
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
