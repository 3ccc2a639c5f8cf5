#include "UiTestSupport.h"

#include "app/ui/CatalogueOpenDialog.h"

#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QListView>
#include <QTest>

using namespace Trovella;
using namespace UiTest;

namespace {

class CatalogueOpenDialogTest : public testing::Test {
protected:
    CatalogueOpenDialogTest()
    {
        package = folder.makeFolder(QStringLiteral("Holiday.trovella"));
        QFile database(package + QStringLiteral("/catalog.sqlite"));
        database.open(QIODevice::WriteOnly);
        plain = folder.makeFolder(QStringLiteral("Photos"));
        dialog = std::make_unique<CatalogueOpenDialog>(nullptr, folder.path());
        dialog->open();
        view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    }

    // The row of path in the list, once the dialog's model has read the folder.
    QModelIndex rowOf(const QString& path)
    {
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        QModelIndex index;
        waitUntil([&] {
            index = model ? model->index(path) : QModelIndex();
            return index.isValid() && !view->visualRect(index).isEmpty();
        });
        return index;
    }

    void doubleClick(const QString& path)
    {
        const QModelIndex index = rowOf(path);
        ASSERT_TRUE(index.isValid()) << path.toStdString();
        // As a mouse sends it: a click, then the second press as a double-click.
        const QPoint centre = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    }

    TemporaryFolder folder;
    QString package;
    QString plain;
    std::unique_ptr<CatalogueOpenDialog> dialog;
    QListView* view = nullptr;
};

TEST_F(CatalogueOpenDialogTest, DoubleClickingACatalogueOpensItLikeADocument)
{
    ASSERT_NE(view, nullptr);
    const QModelIndex index = rowOf(package);
    ASSERT_TRUE(index.isValid());
    EXPECT_EQ(index.siblingAtColumn(2).data().toString(), QStringLiteral("Trovella Catalogue"));
    EXPECT_NE(rowOf(plain).siblingAtColumn(2).data().toString(), QStringLiteral("Trovella Catalogue"));

    doubleClick(package);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->chosenPath(), package);
}

TEST_F(CatalogueOpenDialogTest, OtherFoldersAreEnteredNotChosen)
{
    ASSERT_NE(view, nullptr);
    doubleClick(plain);
    EXPECT_TRUE(waitUntil([&] { return dialog->directory().absolutePath() == plain; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->chosenPath(), std::nullopt);

    // Open with a plain folder named in the field enters it too; with a catalogue, chooses it.
    dialog->setDirectory(folder.path());
    dialog->selectFile(plain);
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->directory().absolutePath(), plain);
    dialog->setDirectory(folder.path());
    dialog->selectFile(package);
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->chosenPath(), package);
}

} // namespace
