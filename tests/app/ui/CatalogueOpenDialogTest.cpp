/*
 * Drives the open dialog with mouse, keys and direct calls, and checks that a catalogue folder is
 * chosen like a document while other folders are entered. A fresh temporary folder holding one
 * catalogue, one plain folder and one text file is set up before the dialog opens on it. Rows
 * appear only once Qt's file system model has read the folder, so tests fetch them through rowOf,
 * which waits. The outcome is read from the dialog's result, its directory and chosenPath().
 */
#include "UiTestSupport.h"

#include "app/ui/CatalogueOpenDialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace Trovella;
using namespace UiTest;

namespace {

class CatalogueOpenDialogTest : public testing::Test {
protected:
    CatalogueOpenDialogTest()
    {
        package = folder.makeFolder(QStringLiteral("Holiday.trovella"));
        // An empty file of this name is enough, since no test here opens the catalogue's database.
        QFile database(package + QStringLiteral("/catalog.sqlite"));
        database.open(QIODevice::WriteOnly);
        plain = folder.makeFolder(QStringLiteral("Photos"));
        QFile notes(folder.file(QStringLiteral("notes.txt")));
        notes.open(QIODevice::WriteOnly);
        dialog = std::make_unique<CatalogueOpenDialog>(nullptr, folder.path());
        // open() returns at once, where exec() would block the test.
        dialog->open();
        // QFileDialog's own list, found by its object name. Null if the dialog has no such child;
        // tests check that themselves, as a gtest ASSERT can't be used in a constructor.
        view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    }

    // The row of path in the list, once the dialog's model has read the folder.
    QModelIndex rowOf(const QString& path)
    {
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        QModelIndex index;
        // The model reads folders in the background, and a valid index may still have no place in
        // the view; a click needs both. If the wait runs out, the last index is returned as it is,
        // so callers that need it check isValid().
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
        // Item views take mouse events on the viewport, and visualRect uses its coordinates.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    }

    // Declared before the dialog, so the dialog is destroyed first and the folder is still there
    // while it goes.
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
    // Column 2 of QFileSystemModel is the kind.
    EXPECT_EQ(index.siblingAtColumn(2).data().toString(), QStringLiteral("Trovella Catalogue"));
    EXPECT_NE(rowOf(plain).siblingAtColumn(2).data().toString(), QStringLiteral("Trovella Catalogue"));

    doubleClick(package);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->chosenPath(), package);
}

// A catalogue is shown with the catalogue document's own drawing, not a generic document's or a
// folder's, and the windows carry the application's drawing.
TEST_F(CatalogueOpenDialogTest, CataloguesShowTheCatalogueDocumentsOwnIcon)
{
    ASSERT_NE(view, nullptr);
    const QModelIndex index = rowOf(package);
    ASSERT_TRUE(index.isValid());
    // QIcon has no comparison, so icons are drawn at one size and in one pixel format and compared
    // as images.
    const auto drawn
        = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32); };
    const QImage ours
        = drawn(QIcon(QStringLiteral(":/icons/hicolor/scalable/mimetypes/application-x-trovella-catalogue.svg")));
    // Two null images compare equal, so a missing drawing could otherwise let the comparison below
    // pass.
    ASSERT_FALSE(ours.isNull());
    const QImage shown = drawn(index.data(Qt::DecorationRole).value<QIcon>());
    EXPECT_EQ(shown, ours);
    EXPECT_NE(drawn(rowOf(plain).data(Qt::DecorationRole).value<QIcon>()), ours);

    const QImage application = drawn(QIcon(QStringLiteral(":/icons/hicolor/scalable/apps/fr.korrin.Trovella.svg")));
    ASSERT_FALSE(application.isNull());
    EXPECT_EQ(drawn(dialog->windowIcon()), application);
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
    // accept() moved the dialog into the plain folder without closing it, so it must be sent back
    // to the parent before the catalogue is selected.
    dialog->setDirectory(folder.path());
    dialog->selectFile(package);
    dialog->accept();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->chosenPath(), package);
}

// Return opens a catalogue as double-clicking does: on the list's current row, or named in the field.
TEST_F(CatalogueOpenDialogTest, ReturnOpensTheCatalogueSelectedOrTyped)
{
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setCurrentIndex(rowOf(package));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->chosenPath(), package);

    CatalogueOpenDialog typed(nullptr, folder.path());
    typed.open();
    auto* field = typed.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setFocus();
    // Only the name is typed; it is resolved against the folder the dialog shows.
    QTest::keyClicks(field, QStringLiteral("Holiday.trovella"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return typed.result() == QDialog::Accepted; }));
    EXPECT_EQ(typed.chosenPath(), package);
}

// The list is offered as catalogues, not as bare folders, and holds the folders to look in.
TEST_F(CatalogueOpenDialogTest, OffersCataloguesAndTheFoldersToLookIn)
{
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->currentText(), QStringLiteral("Trovella Catalogues (*.trovella)"));
    EXPECT_EQ(dialog->labelText(QFileDialog::FileName), QStringLiteral("Name:")) << "not \"Directory:\"";
    // The name filter must not hide plain folders, or there would be no way to browse to a
    // catalogue.
    EXPECT_TRUE(rowOf(plain).isValid());
    EXPECT_TRUE(rowOf(package).isValid());
}

// The detail view shows a catalogue's kind, size and date whole, and all its columns side by side.
TEST_F(CatalogueOpenDialogTest, TheDetailColumnsShowACataloguesValuesWhole)
{
    dialog->setViewMode(QFileDialog::Detail);
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    QModelIndex index;
    // The detail view is a separate tree, so rowOf can't serve. The date is awaited as well, since
    // the widths are compared with the texts in the cells.
    ASSERT_TRUE(waitUntil([&] {
        index = model->index(package);
        return index.isValid() && !tree->visualRect(index).isEmpty()
            && !index.siblingAtColumn(3).data().toString().isEmpty();
    }));
    ASSERT_EQ(index.siblingAtColumn(2).data().toString(), QStringLiteral("Trovella Catalogue"));
    // Size, kind and date; the name column is left out.
    for (const int column : { 1, 2, 3 }) {
        const QModelIndex cell = index.siblingAtColumn(column);
        EXPECT_GE(tree->header()->sectionSize(column), tree->sizeHintForIndex(cell).width())
            << cell.data().toString().toStdString();
    }
    // The header's length is the sum of its columns, so fitting in the viewport means no sideways
    // scrolling.
    EXPECT_LE(tree->header()->length(), tree->viewport()->width()) << "a column starts out of sight";
}

// A file or a name that is not there is neither opened nor entered: the panel stays and says why.
TEST_F(CatalogueOpenDialogTest, SomethingElseIsRefusedWithAMessage)
{
    for (const QString& name : { QStringLiteral("notes.txt"), QStringLiteral("Nowhere") }) {
        // Set up before accept(), because the message box comes up during that call.
        UiTest::MessageBoxAnswerer answerer;
        dialog->setDirectory(folder.path());
        dialog->selectFile(name);
        dialog->accept();
        const QString told = answerer.stop();
        // Compared with refusal() here; the exact wordings are checked once after the loop.
        EXPECT_EQ(told, CatalogueOpenDialog::refusal(folder.file(name))) << name.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->chosenPath(), std::nullopt);
        EXPECT_EQ(dialog->directory().absolutePath(), folder.path());
    }
    EXPECT_EQ(CatalogueOpenDialog::refusal(folder.file(QStringLiteral("notes.txt"))),
        QStringLiteral("\u201Cnotes.txt\u201D isn't a catalogue. Choose a catalogue (a name ending in "
                       "\u201C.trovella\u201D) to open it, or a folder to look inside."));
    EXPECT_EQ(CatalogueOpenDialog::refusal(folder.file(QStringLiteral("Nowhere"))),
        QStringLiteral("\u201CNowhere\u201D can't be found."));
}

} // namespace
