#include "LabelsSettingsTab.h"

#include "DefaultLabelsEditor.h"
#include "SettingsControls.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace Trovella {

LabelsSettingsTab::LabelsSettingsTab(QSettings& preferences, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    QVBoxLayout* rows = nullptr;
    layout->addWidget(settingsSection(QStringLiteral("Default Labels"), this, &rows));
    m_editor = new DefaultLabelsEditor(preferences, this);
    rows->addWidget(m_editor);
    rows->addWidget(
        settingsCaption(QStringLiteral("The nine label names and colours new catalogues start with. Each "
                                       "catalogue keeps its own set afterwards \u2014 edit that one in File "
                                       "\u25B8 Catalogue Info."),
            this));
    layout->addStretch(1);
}

} // namespace Trovella
