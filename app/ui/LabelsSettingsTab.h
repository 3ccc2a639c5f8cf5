#pragma once

// The Labels tab of the settings window: the default label names and colours of new catalogues.
// Thread affinity: GUI thread only. Owned by the settings window; the preferences outlive it.

#include <QWidget>

class QSettings;

namespace Trovella {

class DefaultLabelsEditor;

class LabelsSettingsTab : public QWidget {
    Q_OBJECT
public:
    LabelsSettingsTab(QSettings& preferences, QWidget* parent = nullptr);

    DefaultLabelsEditor* editor() const { return m_editor; }

private:
    DefaultLabelsEditor* m_editor = nullptr;
};

} // namespace Trovella
