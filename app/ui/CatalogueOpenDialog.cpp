#include "CatalogueOpenDialog.h"

#include "AppIcons.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QDateTime>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace Trovella {

namespace {

// Packages look and read like documents in the list and in the kind column.
class CatalogueIconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override
    {
        if (CatalogueOpenDialog::isCataloguePackage(info.filePath())) {
            static const QIcon catalogue = catalogueIcon();
            return catalogue;
        }
        return QFileIconProvider::icon(info);
    }
    using QFileIconProvider::icon;

    QString type(const QFileInfo& info) const override
    {
        if (CatalogueOpenDialog::isCataloguePackage(info.filePath()))
            return QStringLiteral("Trovella Catalogue");
        return QFileIconProvider::type(info);
    }
};

} // namespace

CatalogueOpenDialog::CatalogueOpenDialog(QWidget* parent, const QString& folder)
    : QFileDialog(parent, QStringLiteral("Open Catalogue"), folder)
{
    // Qt's own dialog, so that packages behave the same on every desktop.
    setOption(QFileDialog::DontUseNativeDialog);
    // Directory mode keeps a selected package in the name field (file modes leave folders out).
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Open"));
    // The field names a catalogue, or a folder to look in; Qt would call it "Directory".
    setLabelText(QFileDialog::FileName, QStringLiteral("Name:"));
    // After the file mode, which names the list "Directories"; folders are all still listed, to be
    // entered.
    setNameFilter(QStringLiteral("Trovella Catalogues (*.trovella)"));
    setIconProvider(catalogueIconProvider());
    hookViews();
    fitDetailColumns(*this);
}

void CatalogueOpenDialog::fitDetailColumns(QFileDialog& dialog)
{
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree)
        return;
    // Qt sizes the kind column for a short type name and the date for a US date: our kind and the
    // dates as this locale writes them were cut. A column the user made wider stays so.
    const QFontMetrics metrics(tree->font());
    const int textMargin = (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1) * 2;
    const int breathing = metrics.averageCharWidth() * 2;
    QFileIconProvider plain;
    int kind = 0;
    for (const QString& text : { QStringLiteral("Trovella Catalogue"), plain.type(QFileInfo(QDir::homePath())) })
        kind = std::max(kind, metrics.horizontalAdvance(text));
    // The model writes dates in the locale's short format; any month and the widest digits.
    int date = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDateTime sample(QDate(2028, month, 28), QTime(22, 58, 58));
        date = std::max(date, metrics.horizontalAdvance(QLocale::system().toString(sample, QLocale::ShortFormat)));
    }
    QHeaderView* header = tree->header();
    const auto widen = [&](int column, int content) {
        const QString title
            = header->model() ? header->model()->headerData(column, Qt::Horizontal).toString() : QString();
        const int needed = std::max(content, metrics.horizontalAdvance(title) + breathing) + textMargin + breathing;
        if (header->sectionSize(column) < needed)
            header->resizeSection(column, needed);
    };
    widen(2, kind);
    widen(3, date);
    // Room for every column beside the places list, so that none starts out of sight.
    const int columns = header->length() + tree->verticalScrollBar()->sizeHint().width() + 2 * tree->frameWidth();
    const QSize hint = dialog.sizeHint();
    const int around = hint.width() - tree->sizeHint().width();
    dialog.resize(std::max(hint.width(), columns + std::max(0, around)), hint.height());
}

void CatalogueOpenDialog::hookViews()
{
    if (m_views.isEmpty())
        m_views = watchFileViews(*this);
}

QList<QAbstractItemView*> CatalogueOpenDialog::watchFileViews(QFileDialog& dialog)
{
    QList<QAbstractItemView*> views;
    for (const char* name : { "listView", "treeView" }) {
        if (auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(name))) {
            views.append(view);
            view->installEventFilter(&dialog);
            view->viewport()->installEventFilter(&dialog);
        }
    }
    return views;
}

void CatalogueOpenDialog::showEvent(QShowEvent* event)
{
    // Where a platform dialog was possible, Qt may build the widgets only when first shown.
    hookViews();
    QFileDialog::showEvent(event);
}

CatalogueOpenDialog::~CatalogueOpenDialog() = default;

QFileIconProvider* CatalogueOpenDialog::catalogueIconProvider()
{
    static CatalogueIconProvider icons;
    return &icons;
}

bool CatalogueOpenDialog::isCataloguePackage(const QString& path)
{
    const QFileInfo info(QDir::cleanPath(path));
    return info.isDir() && info.suffix().compare(QLatin1String("trovella"), Qt::CaseInsensitive) == 0;
}

bool CatalogueOpenDialog::chooseIfPackage(const QString& path)
{
    if (path.isEmpty() || !isCataloguePackage(path))
        return false;
    m_chosen = QDir::cleanPath(path);
    // QFileDialog::accept would step into the folder.
    QDialog::accept();
    return true;
}

QString CatalogueOpenDialog::pathOf(const QModelIndex& index) const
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

void CatalogueOpenDialog::accept()
{
    const QStringList selected = selectedFiles();
    const QString path = selected.isEmpty() ? directory().absolutePath() : selected.constFirst();
    if (chooseIfPackage(path))
        return;
    if (QFileInfo(path).isDir()) {
        setDirectory(path);
        return;
    }
    QMessageBox::warning(this, windowTitle(), refusal(path), QMessageBox::Ok);
}

QString CatalogueOpenDialog::refusal(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("\u201C%1\u201D can't be found.").arg(info.fileName());
    return QStringLiteral(
        "\u201C%1\u201D isn't a catalogue. Choose a catalogue (a name ending in \u201C.trovella\u201D) "
        "to open it, or a folder to look inside.")
        .arg(info.fileName());
}

bool CatalogueOpenDialog::eventFilter(QObject* watched, QEvent* event)
{
    for (QAbstractItemView* view : std::as_const(m_views)) {
        if (event->type() == QEvent::MouseButtonDblClick && watched == view->viewport()) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton
                && chooseIfPackage(pathOf(view->indexAt(mouse->position().toPoint()))))
                return true;
        }
        if (event->type() == QEvent::KeyPress && watched == view) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && chooseIfPackage(pathOf(view->currentIndex())))
                return true;
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

} // namespace Trovella
