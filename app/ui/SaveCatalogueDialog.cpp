#include "SaveCatalogueDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
{
    setWindowTitle(QStringLiteral("Save Catalogue"));

    m_name = new QLineEdit(packageName(proposedName), this);
    m_name->setMinimumWidth(320);
    // Like a save panel: the name is selected, the extension is not.
    m_name->setSelection(0, int(m_name->text().size() - catalogueSuffix.size()));

    m_folder = new QLineEdit(QDir::toNativeSeparators(folder), this);
    m_folder->setReadOnly(true);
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
    connect(m_buttons, &QDialogButtonBox::accepted, this, &SaveCatalogueDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &SaveCatalogueDialog::reject);
    connect(m_name, &QLineEdit::textChanged, this, &SaveCatalogueDialog::updateSaveButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    updateSaveButton();
}

SaveCatalogueDialog::~SaveCatalogueDialog() = default;

QString SaveCatalogueDialog::folder() const
{
    return QDir::fromNativeSeparators(m_folder->text());
}

QString SaveCatalogueDialog::packageName(const QString& typedName)
{
    const QString name = typedName.trimmed();
    if (name.endsWith(catalogueSuffix, Qt::CaseInsensitive) && name.size() > catalogueSuffix.size())
        return name;
    return name + catalogueSuffix;
}

void SaveCatalogueDialog::chooseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose a Folder"), folder(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty())
        m_folder->setText(QDir::toNativeSeparators(chosen));
}

void SaveCatalogueDialog::updateSaveButton()
{
    m_buttons->button(QDialogButtonBox::Save)->setEnabled(!m_name->text().trimmed().isEmpty());
}

void SaveCatalogueDialog::accept()
{
    const QString name = packageName(m_name->text());
    const QString base = name.left(name.size() - catalogueSuffix.size());
    if (name.contains(QLatin1Char('/')) || base == QLatin1String(".") || base == QLatin1String("..")) {
        QMessageBox::warning(
            this, windowTitle(), QStringLiteral("\u201C%1\u201D can't be used as a name.").arg(name), QMessageBox::Ok);
        return;
    }
    const QFileInfo folderInfo(folder());
    if (!folderInfo.isDir() || !folderInfo.isWritable()) {
        QMessageBox::warning(this, windowTitle(),
            QStringLiteral("The folder \u201C%1\u201D can't be saved in.").arg(m_folder->text()), QMessageBox::Ok);
        return;
    }
    const QString path = QDir(folderInfo.absoluteFilePath()).filePath(name);
    const QFileInfo target(path);
    if ((target.exists() || target.isSymLink()) && !confirmReplacing(path))
        return;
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
    QPushButton* replace = box.addButton(QStringLiteral("Replace"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == replace;
}

} // namespace Trovella
