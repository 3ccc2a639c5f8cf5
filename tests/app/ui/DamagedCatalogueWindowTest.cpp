// A damaged catalogue opened with File ▸ Open Catalogue…: the window says so in an error alert
// with the desktop's error icon and words a user knows, and leaves the file as it was.

#include "WindowDriver.h"

#include "app/model/CatalogueStore.h"
#include "app/session/CatalogueSession.h"
#include "app/ui/CatalogueWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QMessageBox>

namespace {

// The label names both the test and the package folder, so it has to be valid for each. The damage
// is a plain function pointer, which a lambda converts to only if it captures nothing.
struct DamageCase {
    const char* label;
    QByteArray (*bytes)(const QByteArray& catalogue);
};

// The database of a new catalogue, as the store makes it, for the damage to start from.
QByteArray newCatalogue(WindowTest::WindowDriver& w)
{
    const QString path = w.folder().path() + QStringLiteral("/Whole.trovella/catalog.sqlite");
    // Opening creates the database, and the reset closes it again before the file is read, so its
    // content isn't held back in an open connection.
    Trovella::CatalogueStore::open(path).reset();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DamagedCatalogue : public WindowTest::WindowSuite, public testing::WithParamInterface<DamageCase> { };

QByteArray sha(const QString& path)
{
    // A file that can't be opened gives an empty result, which differs from any real hash, so a
    // file lost during the test also fails the comparison.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

TEST_P(DamagedCatalogue, OpeningItShowsAnErrorAlertAndLeavesTheFileAsItWas)
{
    WindowTest::WindowDriver& w = driver();
    // Made once and shared by all the damage cases. The size check below also stops the test when
    // the file couldn't be read and the array is empty.
    static const QByteArray catalogue = newCatalogue(w);
    ASSERT_GT(catalogue.size(), 4096);
    const QString package = w.folder().makeFolder(QString::fromLatin1(GetParam().label) + QStringLiteral(".trovella"));
    const QString database = package + QStringLiteral("/catalog.sqlite");
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes(catalogue));
    file.close();
    // Taken after the file is closed, when all of the bytes have been written out.
    const QByteArray before = sha(database);

    // The choice is queued first, because the menu command asks the picker for a path.
    w.picker.openChoices.push_back(package);
    ASSERT_TRUE(w.trigger({ "File", "Open Catalogue…" }));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(w.waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box && box->isVisible() && box->windowTitle() == QStringLiteral("Error"))
                alert = box;
        }
        return alert != nullptr;
    })) << "no error alert";
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->text(), QStringLiteral("Can't open catalogue: the catalogue is damaged and can't be read"));
    ASSERT_EQ(alert->buttons().size(), 1);
    alert->buttons().first()->click();
    // Dismissing the alert must clear the session's error, so the next case on this window starts
    // without one.
    ASSERT_TRUE(w.waitFor([&] { return !w.session().lastErrorMessage(); }));
    EXPECT_EQ(sha(database), before) << "the damaged file was changed";
    // A write-ahead log next to the database would show that the attempt to open it had left
    // something behind.
    EXPECT_FALSE(QFile::exists(database + QStringLiteral("-wal")));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedCatalogue,
    testing::Values(DamageCase { "Truncated", [](const QByteArray& c) { return c.left(c.size() / 3); } },
        DamageCase { "Garbage", [](const QByteArray& c) { return QByteArray(c.size(), '\x5a'); } },
        DamageCase { "Scrambled",
            [](const QByteArray& c) {
                QByteArray bytes = c;
                // Starting at 100 spares the SQLite file header, which is 100 bytes long, so the
                // file still looks like a database and the damage lies behind it. XOR with a
                // nonzero value changes every byte it touches.
                for (qsizetype i = 100; i < bytes.size(); i += 7)
                    bytes[i] = char(bytes[i] ^ 0xa5);
                return bytes;
            } }),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

} // namespace
