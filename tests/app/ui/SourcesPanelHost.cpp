// A window holding only the sources panel over a catalogue, to look at it and try it by hand:
//
//   sources_panel_host CATALOGUE_DIR
//
// Opens the catalogue as a window's session does, puts the session's sidebar in its Sources mode
// and shows the panel beside a count of the items the window would display.

#include "app/session/CatalogueSession.h"
#include "app/session/DisplayList.h"
#include "app/session/FileBookmarkService.h"
#include "app/session/OrganizePanel.h"
#include "app/ui/FileManagerRevealer.h"
#include "app/ui/FolderDialogPicker.h"
#include "app/ui/MessageBoxAsker.h"
#include "app/ui/SourcesPanel.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextStream>

using namespace Trovella;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: sources_panel_host CATALOGUE_DIR\n";
        return 2;
    }
    FileBookmarkService bookmarks;
    MessageBoxAsker asker;
    FolderDialogPicker folders(nullptr);
    FileManagerRevealer revealer;
    SessionServices services;
    services.asker = &asker;
    services.bookmarks = &bookmarks;
    services.folderPicker = &folders;
    services.revealer = &revealer;
    CatalogueSession session(services);
    const QString package = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!CatalogueSession::reserveCatalogueForOpening(package))
        return 1;
    session.openCatalogue(package, false);
    session.organizePanel().setSidebarMode(Branwick::SidebarMode::sources);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Sources"));
    auto* row = new QHBoxLayout(&window);
    auto* panel = new SourcesPanel(session, &window);
    panel->setFixedWidth(280);
    row->addWidget(panel);
    auto* shown = new QLabel(&window);
    shown->setAlignment(Qt::AlignCenter);
    row->addWidget(shown, 1);
    auto count = [&] { shown->setText(QStringLiteral("%1 items shown").arg(session.displayList().size())); };
    QObject::connect(&session.displayList(), &DisplayList::changed, shown, count);
    QObject::connect(&session.displayList(), &DisplayList::rebuilt, shown, count);
    window.resize(640, 520);
    window.show();
    return application.exec();
}
