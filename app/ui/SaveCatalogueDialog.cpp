/*
 * Collects a name and a folder and turns them into one checked path. Edits in either field only
 * switch the Save button on or off; the real checks wait for accept(), which tests name, folder,
 * permission and replacement in that order and closes the dialog only once they pass. folder() and
 * packageName() interpret the raw text afresh at each call, so a path is stored only when accept()
 * succeeds.
 */
#include "SaveCatalogueDialog.h"

#include "DialogFolders.h"

#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Trovella {

namespace {
const QString catalogueSuffix = QStringLiteral(".trovella");
}

SaveCatalogueDialog::SaveCatalogueDialog(const QString& proposedName, const QString& folder, QWidget* parent)
    : QDialog(parent)
    , m_startFolder(QDir::cleanPath(folder))
{
    setWindowTitle(QStringLiteral("Save Catalogue"));

    // packageName() guarantees the suffix, so the selection length below cannot be negative:
    // "Trip.trovella" has 13 characters, 9 of them suffix, and the first 4 are selected.
    m_name = new QLineEdit(packageName(proposedName), this);
    m_name->setMinimumWidth(320);
    // Like a save panel: the name is selected, the extension is not.
    m_name->setSelection(0, int(m_name->text().size() - catalogueSuffix.size()));

    m_folder = new QLineEdit(QDir::toNativeSeparators(m_startFolder), this);
    m_folder->setObjectName(QStringLiteral("where"));
    // Typing a folder completes it as a file dialog's location field does.
    auto* folders = new QFileSystemModel(this);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    folders->setRootPath(QString());
    auto* completer = new QCompleter(folders, this);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    m_folder->setCompleter(completer);
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"), this);
    connect(choose, &QPushButton::clicked, this, &SaveCatalogueDialog::chooseFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(choose);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Save As:"), m_name);
    form->addRow(QStringLiteral("Where:"), folderRow);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("Save"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    // This reaches the override below, which can return without closing, so a refused name or
    // folder leaves the dialog open with its text intact.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SaveCatalogueDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SaveCatalogueDialog::reject);
    connect(m_name, &QLineEdit::textChanged, this, &SaveCatalogueDialog::updateSaveButton);
    connect(m_folder, &QLineEdit::textChanged, this, &SaveCatalogueDialog::updateSaveButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    // The texts were set before textChanged was connected, so the button's first state has to be
    // worked out here, once m_buttons exists.
    updateSaveButton();
}

SaveCatalogueDialog::~SaveCatalogueDialog() = default;

QString SaveCatalogueDialog::folder() const
{
    QString typed = QDir::fromNativeSeparators(m_folder->text().trimmed());
    // "~/Work" loses its first character and becomes the home path plus "/Work". A form such as
    // "~ann" is not expanded and counts as a relative name.
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed = QDir::homePath() + typed.mid(1);
    // An absolute path passes through unchanged; "../Old" typed in a dialog opened in "/data/new"
    // gives "/data/Old".
    return QDir::cleanPath(QDir(m_startFolder).absoluteFilePath(typed));
}

QString SaveCatalogueDialog::packageName(const QString& typedName)
{
    const QString name = typedName.trimmed();
    // The size test stops a bare ".trovella" from counting as a name with its suffix; it becomes
    // ".trovella.trovella".
    if (name.endsWith(catalogueSuffix, Qt::CaseInsensitive) && name.size() > catalogueSuffix.size())
        return name;
    return name + catalogueSuffix;
}

void SaveCatalogueDialog::chooseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a Folder"),
        DialogFolders::firstExisting({ folder(), m_startFolder }),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Cancelling returns an empty string, and the field then keeps what was typed.
    if (!chosen.isEmpty())
        m_folder->setText(QDir::toNativeSeparators(chosen));
}

void SaveCatalogueDialog::updateSaveButton()
{
    m_buttons->button(QDialogButtonBox::Save)
        ->setEnabled(!m_name->text().trimmed().isEmpty() && !m_folder->text().trimmed().isEmpty());
}

void SaveCatalogueDialog::accept()
{
    // The suffix may have been edited away since the dialog opened, so it is put back before the
    // checks.
    const QString name = packageName(m_name->text());
    const QString base = name.left(name.size() - catalogueSuffix.size());
    // A slash would make the name a path into another folder. The base is compared without its
    // suffix, so typing ".." is caught although the full name is "...trovella".
    if (name.contains(QLatin1Char('/')) || base == QLatin1String(".") || base == QLatin1String("..")) {
        QMessageBox::warning(
            this, windowTitle(), QStringLiteral("\u201C%1\u201D can't be used as a name.").arg(name), QMessageBox::Ok);
        return;
    }
    const QFileInfo folderInfo(folder());
    if (!folderInfo.isDir()) {
        QMessageBox::warning(this, windowTitle(),
            QStringLiteral("There is no folder \u201C%1\u201D.").arg(QDir::toNativeSeparators(folder())),
            QMessageBox::Ok);
        return;
    }
    if (!folderInfo.isWritable()) {
        QMessageBox::warning(this, windowTitle(),
            QStringLiteral("You can't save in \u201C%1\u201D \u2014 you don't have permission to change it.")
                .arg(QDir::toNativeSeparators(folder())),
            QMessageBox::Ok);
        return;
    }
    const QString path = QDir(folderInfo.absoluteFilePath()).filePath(name);
    // exists() follows links and is false for a link whose target is gone; isSymLink() makes such
    // an entry ask for confirmation too.
    const QFileInfo target(path);
    if ((target.exists() || target.isSymLink()) && !confirmReplacing(path))
        return;
    // Set before the base call, which emits accepted(), so a slot connected to that signal already
    // reads the path.
    m_chosenPath = path;
    QDialog::accept();
}

bool SaveCatalogueDialog::confirmReplacing(const QString& path)
{
    const QFileInfo target(path);
    QMessageBox box(this);
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?").arg(target.fileName()));
    box.setInformativeText(QStringLiteral("An item with the same name already exists in \u201C%1\u201D. Replacing it "
                                          "overwrites its current contents.")
                               .arg(target.dir().dirName()));
    // Neither button has a reject role, so the box could not tell what Escape means; it is set to
    // Cancel explicitly, and only a click on Replace returns true.
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}

} // namespace Trovella
