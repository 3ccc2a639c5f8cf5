#include "ExportSavePanel.h"

#include "CatalogueOpenDialog.h"
#include "DialogFolders.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

namespace Trovella {

namespace {

// A folder to start in that is not inside a catalogue: the folder holding the package otherwise.
QString outsideCatalogues(const QString& folder)
{
    if (folder.isEmpty())
        return folder;
    const std::optional<QString> package = ExportSavePanel::enclosingCatalogue(folder);
    return package ? QFileInfo(*package).absolutePath() : folder;
}

} // namespace

ExportSavePanel::ExportSavePanel(QWidget* parent, const QString& message)
    : QFileDialog(parent, message)
{
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setNameFilter(QStringLiteral("JSON (*.json)"));
    setDefaultSuffix(QStringLiteral("json"));
    setIconProvider(CatalogueOpenDialog::catalogueIconProvider());
    hookViews();
    CatalogueOpenDialog::fitDetailColumns(*this);
    // The places list, the history and the path box step into folders without a click in the list:
    // a catalogue reached that way is left again for the folder holding it.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
        if (const std::optional<QString> package = enclosingCatalogue(folder))
            setDirectory(QFileInfo(*package).absolutePath());
    });
    keepSaveLabel();
}

void ExportSavePanel::keepSaveLabel()
{
    auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!save || !name)
        return;
    // The dialog relabels its button "Open" whenever a folder is chosen, a package too; connected
    // after the dialog's own handlers, these put the label back for a catalogue.
    const QString label = save->text();
    const auto relabel = [this, save, label] {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && CatalogueOpenDialog::isCataloguePackage(chosen.constFirst()))
            save->setText(label);
    };
    // The name typed, and the rows chosen in the list or the details: the dialog relabels on each.
    connect(name, &QLineEdit::textChanged, this, relabel);
    for (const char* view : { "listView", "treeView" }) {
        if (auto* rows = findChild<QAbstractItemView*>(QLatin1String(view)); rows && rows->selectionModel())
            connect(rows->selectionModel(), &QItemSelectionModel::selectionChanged, this, relabel);
    }
}

void ExportSavePanel::hookViews()
{
    if (m_views.isEmpty())
        m_views = CatalogueOpenDialog::watchFileViews(*this);
}

void ExportSavePanel::showEvent(QShowEvent* event)
{
    hookViews();
    QFileDialog::showEvent(event);
}

std::optional<QString> ExportSavePanel::enclosingCatalogue(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The outermost package: one inside another is still inside the first.
    std::optional<QString> found;
    for (QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !at.isEmpty();) {
        if (CatalogueOpenDialog::isCataloguePackage(at))
            found = at;
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    return found;
}

QString ExportSavePanel::refusal(const QString& package)
{
    return QStringLiteral("\u201C%1\u201D is a catalogue. Choose a folder outside it to save the export in.")
        .arg(QFileInfo(package).fileName());
}

bool ExportSavePanel::refuseIfCatalogue(const QString& path)
{
    const std::optional<QString> package = enclosingCatalogue(path);
    if (!package)
        return false;
    QMessageBox::warning(this, windowTitle(), refusal(*package), QMessageBox::Ok);
    return true;
}

void ExportSavePanel::accept()
{
    const QStringList selected = selectedFiles();
    if (!selected.isEmpty() && refuseIfCatalogue(selected.constFirst()))
        return;
    QFileDialog::accept();
}

QString ExportSavePanel::pathOf(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    QModelIndex source = index;
    if (proxyModel() && index.model() == static_cast<const QAbstractItemModel*>(proxyModel()))
        source = proxyModel()->mapToSource(index);
    if (auto* files = qobject_cast<const QFileSystemModel*>(source.model()))
        return files->filePath(source.siblingAtColumn(0));
    return {};
}

bool ExportSavePanel::eventFilter(QObject* watched, QEvent* event)
{
    // A double-click or Return on a catalogue would step inside it as into a folder.
    for (QAbstractItemView* view : std::as_const(m_views)) {
        if (event->type() == QEvent::MouseButtonDblClick && watched == view->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QString path = pathOf(view->indexAt(mouse->position().toPoint()));
            if (mouse->button() == Qt::LeftButton && CatalogueOpenDialog::isCataloguePackage(path)) {
                refuseIfCatalogue(path);
                return true;
            }
        }
        if (event->type() == QEvent::KeyPress && watched == view) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const QString path = pathOf(view->currentIndex());
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && CatalogueOpenDialog::isCataloguePackage(path)) {
                refuseIfCatalogue(path);
                return true;
            }
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

std::unique_ptr<QFileDialog> makeExportSavePanel(QWidget* parent, const QSettings* preferences,
    const QString& proposedName, const QString& message, const QString& catalogueFolder)
{
    auto panel = std::make_unique<ExportSavePanel>(parent, message);
    panel->setDirectory(DialogFolders::firstExisting(
        { outsideCatalogues(DialogFolders::remembered(preferences, DialogFolders::exports)),
            outsideCatalogues(catalogueFolder) }));
    panel->selectFile(proposedName);
    return panel;
}

std::optional<QString> runExportSavePanel(QFileDialog& panel, QSettings* preferences)
{
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = panel.selectedFiles().constFirst();
    DialogFolders::remember(preferences, DialogFolders::exports, QFileInfo(chosen).absolutePath());
    return chosen;
}

} // namespace Trovella
