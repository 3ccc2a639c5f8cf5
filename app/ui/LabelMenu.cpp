#include "LabelMenu.h"

#include "BadgeColors.h"

#include "app/session/CatalogueSession.h"
#include "app/session/ItemLibrary.h"
#include "app/session/LabelEdits.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>

namespace Trovella {

std::uint16_t commonLabels(const CatalogueSession& session, const ItemSelection& targets)
{
    const ItemLibrary& library = session.library();
    const ItemSelection bound
        = targets.library().get() == &library ? targets : targets.reboundTo(session.sharedLibrary());
    std::uint16_t common = 0xFFFF;
    bool any = false;
    const auto& masks = library.labelMasks();
    for (Row row : bound.rows()) {
        if (row >= library.rowCount() || !library.isLive(row))
            continue;
        common &= masks[row];
        any = true;
        if (common == 0)
            break;
    }
    return any ? common : 0;
}

QMenu* addLabelMenu(QMenu& menu, CatalogueSession& session, std::shared_ptr<const ItemSelection> targets)
{
    QMenu* labels = menu.addMenu(QStringLiteral("Label"));
    labels->menuAction()->setObjectName(QStringLiteral("label"));
    labels->setEnabled(!session.isLocked());
    const std::uint16_t common = commonLabels(session, *targets);
    LabelEdits& edits = session.labelEdits();
    QAction* none
        = labels->addAction(QStringLiteral("None"), labels, [&edits, targets] { edits.clearLabels(*targets); });
    none->setObjectName(QStringLiteral("labelNone"));
    none->setEnabled(common != 0);
    labels->addSeparator();
    const auto& definitions = session.labelDefinitions();
    const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    for (int label = 1; label <= int(definitions.size()) && label <= LabelDefinition::count; ++label) {
        const LabelDefinition& definition = definitions[std::size_t(label - 1)];
        QAction* toggle = labels->addAction(dotIcon(labelColor(definition.paletteIndex).value_or(secondary), 10),
            definition.name, labels, [&edits, targets, label] { edits.toggleLabel(*targets, label); });
        toggle->setObjectName(QStringLiteral("label%1").arg(label));
        toggle->setCheckable(true);
        toggle->setChecked((common >> label & 1u) != 0);
    }
    return labels;
}

} // namespace Trovella
