#pragma once

// The export's save panel: a JSON file named after the catalogue, with the plan's scope as its
// title. It opens where the user last exported to (remembered in preferences), else in the saved
// catalogue's own folder, else in Documents or home. Catalogue packages show as the Open Catalogue
// panel shows them, as documents: the panel never steps inside one, and a destination inside one
// is refused with a message, since an export there would sit in the catalogue's own folder.
// Thread affinity: GUI thread only. The panel is owned by the caller.

#include <QFileDialog>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QAbstractItemView;
class QSettings;
class QWidget;

namespace Trovella {

class ExportSavePanel : public QFileDialog {
    Q_OBJECT
public:
    ExportSavePanel(QWidget* parent, const QString& message);

    // Save: refused with a message when the file chosen would be a catalogue or inside one.
    void accept() override;

    // The catalogue package that path is, or lies inside; none when there is none.
    static std::optional<QString> enclosingCatalogue(const QString& path);
    // The message for a destination inside the catalogue package.
    static QString refusal(const QString& package);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void hookViews();
    // A catalogue chosen in the list leaves the button reading Save, as for any document.
    void keepSaveLabel();
    // Refuses package with a message when it is one; true when it was.
    bool refuseIfCatalogue(const QString& path);
    QString pathOf(const QModelIndex& index) const;

    QList<QAbstractItemView*> m_views;
};

// catalogueFolder: the folder holding the catalogue's package; empty for an unsaved catalogue.
std::unique_ptr<QFileDialog> makeExportSavePanel(QWidget* parent, const QSettings* preferences,
    const QString& proposedName, const QString& message, const QString& catalogueFolder);

// Runs the panel modally; the file chosen, whose folder is remembered, or none when cancelled.
std::optional<QString> runExportSavePanel(QFileDialog& panel, QSettings* preferences);

} // namespace Trovella
