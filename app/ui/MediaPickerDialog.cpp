#include "MediaPickerDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QStandardPaths>

namespace Trovella::MediaPickerDialog {

namespace {

Chooser& chooser()
{
    static Chooser installed;
    return installed;
}

QString& lastFolder()
{
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return folder;
}

// A file dialog whose Open button takes the selected folders as they are, instead of entering
// them: the mode for files alone, with folders accepted as choices too.
class Dialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    QStringList chosen;

protected:
    void accept() override
    {
        QStringList paths;
        for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
            if (view->objectName() != QStringLiteral("listView") && view->objectName() != QStringLiteral("treeView"))
                continue;
            if (!view->isVisible() || !view->selectionModel())
                continue;
            // The model's own path: a name typed as an absolute path selects an entry outside the
            // shown folder.
            for (const QModelIndex& index : view->selectionModel()->selectedRows())
                paths.append(index.data(QFileSystemModel::FilePathRole).toString());
        }
        paths.removeDuplicates();
        if (paths.isEmpty()) {
            QFileDialog::accept();
            return;
        }
        chosen = paths;
        QDialog::accept();
    }
};

} // namespace

void setChooser(Chooser replacement)
{
    chooser() = std::move(replacement);
}

std::optional<QStringList> choose(QWidget* parent)
{
    if (chooser())
        return chooser()(parent);
    if (lastFolder().isEmpty() || !QFileInfo(lastFolder()).isDir())
        lastFolder() = QDir::homePath();
    Dialog dialog(parent, QStringLiteral("Add Media"), lastFolder());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    dialog.setNameFilters({ QStringLiteral("Media files and folders (*)") });
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList paths = dialog.chosen.isEmpty() ? dialog.selectedFiles() : dialog.chosen;
    if (paths.isEmpty())
        return std::nullopt;
    lastFolder() = dialog.directory().absolutePath();
    return paths;
}

} // namespace Trovella::MediaPickerDialog
