// Where the file dialogs open and what they take: the folders they remember, the save panel's
// typed folder, the export and folder panels, the soundtrack chooser's filter.

#include "UiTestSupport.h"

#include "app/ui/DialogFolders.h"
#include "app/ui/ExportSavePanel.h"
#include "app/ui/FileDialogPicker.h"
#include "app/ui/FolderDialogPicker.h"
#include "app/ui/SaveCatalogueDialog.h"
#include "app/ui/SlideshowSettingsMenu.h"

#include "Branwick/ContentType.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace Trovella;
using namespace UiTest;

namespace {

// googletest builds a new fixture for each test, so each one starts with an empty preferences file
// in a folder of its own and nothing remembered from the test before.
class FileDialogsTest : public testing::Test {
protected:
    FileDialogsTest()
        : settings(folder.file(QStringLiteral("preferences.ini")), QSettings::IniFormat)
    {
    }

    // Runs act on the next modal dialog of type T once it is shown.
    template <typename T> void whenShown(std::function<void(T&)> act)
    {
        // The dialogs under test block in a nested event loop, so this has to be called before the
        // call that opens one: the zero timer first fires inside that loop. The lambda holds its
        // own copy of act, but what act captures by reference must live until the dialog closes.
        QTimer::singleShot(0, [act] {
            T* dialog = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                // The cast gives null both while no modal widget is up and while the one on top is
                // of another type, so the wait goes on through either.
                dialog = qobject_cast<T*>(QApplication::activeModalWidget());
                return dialog != nullptr;
            }));
            act(*dialog);
        });
    }

    static QString documents() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

    // Declared before settings because the constructor takes the path of preferences.ini from it,
    // and members are initialised in declaration order. The settings are then destroyed first,
    // while their folder still exists.
    TemporaryFolder folder;
    QSettings settings;
};

TEST_F(FileDialogsTest, StartFolderIsTheFirstThatExistsThenDocumentsThenHome)
{
    const QString given = folder.makeFolder(QStringLiteral("Given"));
    const QString last = folder.makeFolder(QStringLiteral("Last"));
    const char* key = DialogFolders::exports;
    // Holds only while the Documents folder is absent, so it has to come before the mkpath below,
    // which changes the answer for the same arguments.
    EXPECT_EQ(DialogFolders::startFolder(&settings, key), QDir::homePath()) << "no Documents folder here";
    ASSERT_TRUE(QDir().mkpath(documents()));
    EXPECT_EQ(DialogFolders::startFolder(&settings, key), documents());
    // Without settings nothing can have been remembered, and the search goes straight on to
    // Documents.
    EXPECT_EQ(DialogFolders::startFolder(nullptr, key), documents());

    DialogFolders::remember(&settings, key, last);
    EXPECT_EQ(DialogFolders::startFolder(&settings, key), last);
    EXPECT_EQ(DialogFolders::startFolder(&settings, key, given), given);
    // A given folder that does not exist is passed over rather than returned, and the remembered
    // one is next in line.
    EXPECT_EQ(DialogFolders::startFolder(&settings, key, folder.file(QStringLiteral("Gone"))), last);
    EXPECT_EQ(DialogFolders::startFolder(&settings, DialogFolders::sources), documents()) << "each kind its own";
    EXPECT_EQ(DialogFolders::startFolder(&settings, key, QStringLiteral("Given")), last) << "never a relative path";

    ASSERT_TRUE(QDir(last).removeRecursively());
    EXPECT_EQ(DialogFolders::startFolder(&settings, key), documents()) << "a remembered folder that went";
    // Documents lies outside the test's own folder and would outlast it. Other tests here expect
    // the home folder when nothing is remembered, which is true only while Documents is missing.
    ASSERT_TRUE(QDir(documents()).removeRecursively());
}

// A saved catalogue is saved beside itself; an unsaved one where the user last saved or opened one;
// the choice is remembered across launches.
TEST_F(FileDialogsTest, SavePanelOpensInTheCataloguesFolderOrTheLastChosen)
{
    const QString home = folder.makeFolder(QStringLiteral("Home of Trip"));
    const QString elsewhere = folder.makeFolder(QStringLiteral("Elsewhere"));
    FileDialogPicker picker(&settings);

    QString shownIn;
    whenShown<SaveCatalogueDialog>([&](SaveCatalogueDialog& dialog) {
        // Read before the field is changed, because folder() follows what is typed in the field.
        shownIn = dialog.folder();
        dialog.findChild<QLineEdit*>(QStringLiteral("where"))->setText(elsewhere);
        // Calling the slot by name goes through the meta-object, which does not mind whether
        // accept() is public in the dialog's class.
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    // The name gets the catalogue suffix and is joined to the typed folder, not to the one the
    // panel opened in: Trip typed into Elsewhere gives Elsewhere/Trip.trovella.
    EXPECT_EQ(picker.chooseSaveLocation(QStringLiteral("Trip"), home), elsewhere + QStringLiteral("/Trip.trovella"));
    EXPECT_EQ(shownIn, home);

    whenShown<SaveCatalogueDialog>([&](SaveCatalogueDialog& dialog) {
        shownIn = dialog.folder();
        dialog.reject();
    });
    // A second picker over the same settings shows that the folder is kept there and not in the
    // first picker. The empty folder stands for an unsaved catalogue, and a cancelled panel gives
    // no path at all.
    EXPECT_EQ(FileDialogPicker(&settings).chooseSaveLocation(QStringLiteral("Untitled"), QString()), std::nullopt);
    EXPECT_EQ(shownIn, elsewhere) << "where the last catalogue was saved";
}

struct TypedFolder {
    const char* name;
    const char* typed; // "<folder>" stands for the test's folder
    // Null and the empty string differ: "" is the test's folder itself, which is what ".." reaches
    // from Start, while null means that Save is refused.
    const char* expected; // the folder saved in, below the test's folder; null: refused
};

// googletest finds this by argument lookup and names the case in a failure, where it would
// otherwise print the struct's bytes.
void PrintTo(const TypedFolder& c, std::ostream* stream)
{
    *stream << c.name;
}

class SaveWhereField : public FileDialogsTest, public testing::WithParamInterface<TypedFolder> { };

// What is typed in Where: is where the catalogue goes; a folder that is not there is refused.
TEST_P(SaveWhereField, SavesInTheTypedFolder)
{
    folder.makeFolder(QStringLiteral("Start/Inner"));
    folder.makeFolder(QStringLiteral("Other"));
    // The panel opens in Start, so relative input is resolved from there and not from the working
    // folder: "Inner" becomes Start/Inner.
    SaveCatalogueDialog dialog(QStringLiteral("Trip"), folder.file(QStringLiteral("Start")));
    dialog.show();
    QString typed = QString::fromUtf8(GetParam().typed);
    // The real folder is known only at run time, so the table carries a placeholder. The relative
    // cases do not contain it and pass through unchanged.
    typed.replace(QStringLiteral("<folder>"), folder.path());
    auto* where = dialog.findChild<QLineEdit*>(QStringLiteral("where"));
    ASSERT_TRUE(where);
    EXPECT_FALSE(where->isReadOnly());
    where->setText(typed);

    // Has to be in place before the click: a refusal puts up a modal message box, and click()
    // would not return until something answered it.
    UiTest::MessageBoxAnswerer answerer;
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    const QString told = answerer.stop();
    if (GetParam().expected) {
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // With an expected folder of "" the joined name begins with a slash, so cleanPath folds
        // any doubled separator before the comparison.
        EXPECT_EQ(dialog.chosenPath(),
            QDir::cleanPath(folder.file(QString::fromUtf8(GetParam().expected) + QStringLiteral("/Trip.trovella"))));
        EXPECT_TRUE(told.isEmpty()) << told.toStdString();
    } else {
        // A refusal leaves the panel open with no path chosen, so the user can correct the field
        // and try again.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.chosenPath().isEmpty());
        EXPECT_TRUE(told.startsWith(QStringLiteral("There is no folder \u201C"))) << told.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Typed, SaveWhereField,
    testing::Values(TypedFolder { "asGiven", "<folder>/Start", "Start" },
        TypedFolder { "absolute", "<folder>/Other", "Other" },
        TypedFolder { "withTrailingSlash", "<folder>/Other/", "Other" },
        TypedFolder { "relativeToTheShownFolder", "Inner", "Start/Inner" },
        TypedFolder { "parentOfTheShownFolder", "..", "" }, TypedFolder { "missing", "<folder>/Nowhere", nullptr }),
    [](const testing::TestParamInfo<TypedFolder>& info) { return std::string(info.param.name); });

TEST_F(FileDialogsTest, SaveWhereFieldReadsTheHomeFolder)
{
    // The dialog is never shown here: folder() works from the text of the field alone.
    SaveCatalogueDialog dialog(QStringLiteral("Trip"), folder.path());
    dialog.findChild<QLineEdit*>(QStringLiteral("where"))->setText(QStringLiteral("~"));
    EXPECT_EQ(dialog.folder(), QDir::homePath());
    // The test makes no Music folder. folder() only expands the tilde, and a missing folder is
    // refused when Save is pressed, as the typed cases above show.
    dialog.findChild<QLineEdit*>(QStringLiteral("where"))->setText(QStringLiteral("~/Music"));
    EXPECT_EQ(dialog.folder(), QDir::homePath() + QStringLiteral("/Music"));
}

// The export goes where the last one went, else beside the catalogue, never the working folder.
TEST_F(FileDialogsTest, ExportPanelOpensWhereTheLastExportWentElseBesideTheCatalogue)
{
    const QString catalogueFolder = folder.makeFolder(QStringLiteral("Catalogues"));
    const QString exports = folder.makeFolder(QStringLiteral("Exports"));
    auto panel = makeExportSavePanel(nullptr, &settings, QStringLiteral("Trip.json"),
        QStringLiteral("Exporting the whole library"), catalogueFolder);
    EXPECT_EQ(panel->directory().absolutePath(), catalogueFolder);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Exporting the whole library"));
    // This is the object name Qt gives the name field of its own file dialog, so the lookup
    // depends on the panel being built from Qt's widgets and not shown by the platform.
    EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("Trip.json"));

    panel->setDirectory(exports);
    // runExportSavePanel blocks until the panel closes, so the accept is queued first and runs
    // inside its loop. With the panel as context, the timer is dropped if the panel is destroyed.
    QTimer::singleShot(0, panel.get(), [&] { QMetaObject::invokeMethod(panel.get(), "accept"); });
    EXPECT_EQ(runExportSavePanel(*panel, &settings), exports + QStringLiteral("/Trip.json"));
    // The run above remembered Exports, which now wins over the catalogue's folder even though
    // that one is passed in again and still exists.
    EXPECT_EQ(makeExportSavePanel(nullptr, &settings, QStringLiteral("Trip.json"), {}, catalogueFolder)
                  ->directory()
                  .absolutePath(),
        exports);
    // With no settings, no catalogue folder and no Documents folder, home is what remains. An
    // empty folder must not be read as the working folder.
    EXPECT_EQ(
        makeExportSavePanel(nullptr, nullptr, QStringLiteral("Untitled.json"), {}, {})->directory().absolutePath(),
        QDir::homePath())
        << "an unsaved catalogue with nothing remembered";
}

// In the export panel a catalogue package is a document, as in the Open Catalogue panel: the panel
// never opens inside one, steps into one when it is double-clicked or reached from the places list,
// nor saves inside one.
// The export panel's detail view shows a catalogue's kind whole, as the Open Catalogue panel does.
TEST_F(FileDialogsTest, ExportPanelShowsACataloguesKindWhole)
{
    const QString package = folder.makeFolder(QStringLiteral("Holiday.trovella"));
    auto panel = makeExportSavePanel(nullptr, &settings, QStringLiteral("Trip.json"), {}, folder.path());
    panel->setViewMode(QFileDialog::Detail);
    // open() shows the panel and returns at once, unlike exec(), so the test can go on examining
    // it while the waits below run the events.
    panel->open();
    auto* tree = panel->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(tree, nullptr);
    // The cast succeeds only while the view sits directly on the file system model. A proxy in
    // between would make it null, and indexes would need mapping.
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    QModelIndex row;
    // QFileSystemModel lists folders on another thread and the view lays rows out later, so a
    // valid index is not enough: the row must also have a place on screen.
    ASSERT_TRUE(waitUntil([&] {
        row = model->index(package);
        return row.isValid() && !tree->visualRect(row).isEmpty();
    }));
    // Column 2 is the type column of QFileSystemModel, after name and size.
    const QModelIndex kind = row.siblingAtColumn(2);
    ASSERT_EQ(kind.data().toString(), QStringLiteral("Trovella Catalogue"));
    // The section must be at least as wide as the cell asks for, otherwise the text would be cut
    // short with an ellipsis.
    EXPECT_GE(tree->header()->sectionSize(2), tree->sizeHintForIndex(kind).width());
    panel->reject();
}

TEST_F(FileDialogsTest, ExportPanelNeverGoesInsideACatalogue)
{
    const QString catalogues = folder.makeFolder(QStringLiteral("Catalogues"));
    const QString package = folder.makeFolder(QStringLiteral("Catalogues/Holiday.trovella"));
    const QString inner = folder.makeFolder(QStringLiteral("Catalogues/Holiday.trovella/Inner"));
    DialogFolders::remember(&settings, DialogFolders::exports, inner);
    // Both candidates lie in the package: the remembered folder is Holiday.trovella/Inner and the
    // catalogue's folder is Holiday.trovella itself. The panel has to climb to Catalogues, the
    // first folder outside it.
    auto panel = makeExportSavePanel(nullptr, &settings, QStringLiteral("Trip.json"), {}, package);
    EXPECT_EQ(panel->directory().absolutePath(), catalogues) << "remembered inside a catalogue";
    panel->open();

    auto* view = panel->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    auto* model = qobject_cast<QFileSystemModel*>(view->model());
    ASSERT_NE(model, nullptr);
    QModelIndex row;
    ASSERT_TRUE(waitUntil([&] {
        row = model->index(package);
        return row.isValid() && !view->visualRect(row).isEmpty();
    }));
    EXPECT_EQ(row.siblingAtColumn(2).data().toString(), QStringLiteral("Trovella Catalogue"));
    MessageBoxAnswerer answerer;
    const QPoint centre = view->visualRect(row).center();
    QPushButton* save = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    // Qt's save dialog relabels this button when a folder is selected. Taking the text before the
    // click lets the check below hold whatever the wording.
    const QString saveLabel = save->text();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(panel->selectedFiles(), QStringList { package });
    EXPECT_EQ(save->text(), saveLabel) << "a catalogue is chosen as a document, not opened as a folder";
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(answerer.stop(), ExportSavePanel::refusal(package));
    EXPECT_EQ(panel->directory().absolutePath(), catalogues);

    // The places list and the history enter folders as the directory box does.
    Q_EMIT panel->directoryEntered(inner);
    EXPECT_EQ(panel->directory().absolutePath(), catalogues);

    // The first name is the package itself, the second a file two levels down in it. Both refusals
    // name the package, not Inner, since that is what the user must leave.
    for (const QString& typed :
        { QStringLiteral("Holiday.trovella"), QStringLiteral("Holiday.trovella/Inner/T.json") }) {
        MessageBoxAnswerer refused;
        panel->selectFile(typed);
        // QFileDialog makes accept() protected while QDialog has it public. The call is virtual,
        // so going through the base still runs the panel's own check.
        static_cast<QDialog&>(*panel).accept();
        EXPECT_EQ(refused.stop(), ExportSavePanel::refusal(package)) << typed.toStdString();
        EXPECT_TRUE(panel->isVisible());
    }
    EXPECT_EQ(ExportSavePanel::refusal(package),
        QStringLiteral(
            "\u201CHoliday.trovella\u201D is a catalogue. Choose a folder outside it to save the export in."));
    // Only a name that ends in the suffix is a catalogue: Holiday.trovella.json merely contains it
    // and is an ordinary file beside the package, so this accept goes through.
    panel->selectFile(QStringLiteral("Holiday.trovella.json"));
    static_cast<QDialog&>(*panel).accept();
    EXPECT_EQ(panel->result(), QDialog::Accepted);
    EXPECT_EQ(panel->selectedFiles(), QStringList { catalogues + QStringLiteral("/Holiday.trovella.json") });
}

TEST_F(FileDialogsTest, FolderPanelOpensInItsFolderElseWhereTheLastChoiceWas)
{
    const QString beside = folder.makeFolder(QStringLiteral("Disk/Old place"));
    const QString chosen = folder.makeFolder(QStringLiteral("Disk/New place"));
    FolderDialogPicker picker(&settings);
    const FolderPanel panel { beside, QStringLiteral("Choose the new location of \u201CPhotos\u201D."),
        QStringLiteral("Reset Path") };
    EXPECT_EQ(picker.makeDialog(panel)->directory().absolutePath(), beside);
    EXPECT_EQ(picker.makeDialog(panel)->labelText(QFileDialog::Accept), QStringLiteral("Reset Path"));
    // Has to come before chooseFolder below, which remembers a folder and would change where a
    // panel without one opens.
    EXPECT_EQ(picker.makeDialog({})->directory().absolutePath(), QDir::homePath());

    whenShown<QFileDialog>([&](QFileDialog& dialog) {
        dialog.setDirectory(chosen);
        // The folder is both entered and selected, so that the accept returns New place itself.
        dialog.selectFile(chosen);
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    EXPECT_EQ(picker.chooseFolder(panel), chosen);
    // What is remembered is the parent of the choice: choosing Disk/New place makes the next panel
    // open in Disk.
    EXPECT_EQ(picker.makeDialog({})->directory().absolutePath(), folder.file(QStringLiteral("Disk")))
        << "the next panel shows the chosen folder among its neighbours";
}

// Every audio type the catalogue takes in can be chosen as music, in one filter, not MP3 alone.
TEST_F(FileDialogsTest, SoundtrackChooserOffersEveryAudioTypeTheCatalogueTakes)
{
    const auto panel = makeSoundtrackPanel(nullptr, &settings);
    ASSERT_EQ(panel->nameFilters().size(), 1);
    const QString filter = panel->nameFilters().constFirst();
    EXPECT_TRUE(filter.startsWith(QStringLiteral("Audio Files ("))) << filter.toStdString();
    for (const char* pattern : { "*.mp3", "*.m4a", "*.wav", "*.flac", "*.ogg", "*.aiff", "*.aac", "*.caf", "*.opus" })
        EXPECT_TRUE(filter.contains(QLatin1String(pattern))) << pattern;
    // Split at spaces and brackets, so that patterns are compared whole: "*.m3u" must not be found
    // inside a longer one such as "*.m3u8".
    for (const char* notMusic : { "*.m3u", "*.pls", "*.jpg", "*.mp4" })
        EXPECT_FALSE(filter.split(QRegularExpression(QStringLiteral("[ ()]"))).contains(QLatin1String(notMusic)))
            << notMusic;
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);

    // A name the filter offers is one the importer files as audio.
    for (const QString& pattern : Branwick::ContentType::audioFilePatterns()) {
        // Only a plain "*.suffix" turns into a real file name by replacing its star: "*.mp3" gives
        // "song.mp3". Patterns with a character class, a second star or another beginning are
        // skipped.
        if (pattern.contains(QLatin1Char('[')) || pattern.count(QLatin1Char('*')) != 1 || !pattern.startsWith("*."))
            continue;
        const auto match = Branwick::ContentType::matchName(QStringLiteral("song") + pattern.mid(1));
        // A name that matches no type is let through unchecked; the test rules out only a match to
        // something other than audio.
        if (match.type)
            EXPECT_TRUE(match.type->conformsTo(Branwick::ContentType::Conformance::audio)) << pattern.toStdString();
    }
}

} // namespace
