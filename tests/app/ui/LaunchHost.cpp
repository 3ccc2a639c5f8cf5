// The application as it launches (TrovellaApp, its delegate, its windows and their sessions), with
// scripted dialogs instead of message boxes and file dialogs, for the tests that stop it dead at a
// chosen moment and launch it again. It reports on standard output, one line each, what those
// tests wait for:
//   "windows COUNT"                      the catalogue windows the launch opened
//   "asked MESSAGE | INFORMATIVE TEXT"   an alert, answered with its first button
//   "scratch PATH"                       a window's catalogue is stored in a scratch package
//   "importing COUNT"                    items stored while an import runs
//   "imported COUNT"                     the import ended
//   "choosing a save location"           the save panel is up; it never answers
//   "save noted"                         the save is in the journal and goes no further
//   "shows untitled|titled PATH COUNT"   a window finished opening a catalogue
//
//   launch_host                          launches as the application does
//   launch_host import FOLDER            then imports FOLDER into the first window
//   launch_host save-as FOLDER TARGET    then, once FOLDER is imported, saves the catalogue as TARGET;
//                                        "panel" (default) stops in the save panel, "noted" once the
//                                        save is noted in the journal
//     [panel|noted]

#include "app/session/Asker.h"
#include "app/session/CataloguePicker.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/PackageFiles.h"
#include "app/ui/CatalogueWindow.h"
#include "app/ui/TrovellaApp.h"

#include "Branwick/ProcessSettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

void report(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

[[noreturn]] void stopHere()
{
    for (;;)
        ::pause();
}

class ReportingAsker : public Trovella::Asker {
public:
    int ask(const Trovella::Question& question) override
    {
        QString text = question.informativeText;
        report(QStringLiteral("asked %1 | %2").arg(question.message, text.replace(QLatin1Char('\n'), u' ')));
        return 0;
    }
    std::optional<QString> askForName(const Trovella::NameRequest&) override { return std::nullopt; }
};

class ScriptedPicker : public Trovella::CataloguePicker {
public:
    std::optional<QString> chooseCatalogueToOpen() override { return std::nullopt; }
    std::optional<QString> chooseSaveLocation(const QString&, const QString&) override
    {
        if (stopInPanel) {
            report(QStringLiteral("choosing a save location"));
            // As a modal panel does: the window goes on drawing and its work goes on.
            QEventLoop panel;
            panel.exec();
        }
        return target;
    }

    QString target;
    bool stopInPanel = true;
};

void watch(Trovella::CatalogueWindow* window)
{
    Trovella::CatalogueSession* session = &window->session();
    // The scratch catalogue is named once its store is in place.
    QObject::connect(session, &Trovella::CatalogueSession::storeChanged, session, [session] {
        QMetaObject::invokeMethod(
            session,
            [session] {
                if (session->scratchURL() && !session->catalogueURL())
                    report(QStringLiteral("scratch %1").arg(*session->scratchURL()));
            },
            Qt::QueuedConnection);
    });
    QObject::connect(session, &Trovella::CatalogueSession::itemsChanged, session, [session] {
        if (session->isImporting() && session->itemCount() > 0)
            report(QStringLiteral("importing %1").arg(session->itemCount()));
    });
    auto wasImporting = std::make_shared<bool>(false);
    QObject::connect(session, &Trovella::CatalogueSession::jobStateChanged, session, [session, wasImporting] {
        if (*wasImporting && !session->isImporting())
            report(QStringLiteral("imported %1").arg(session->itemCount()));
        *wasImporting = session->isImporting();
    });
    auto shown = [session] {
        if (session->isOpening())
            return;
        if (const auto path = session->catalogueURL() ? session->catalogueURL() : session->scratchURL())
            report(QStringLiteral("shows %1 %2 %3")
                       .arg(session->catalogueURL() ? QStringLiteral("titled") : QStringLiteral("untitled"), *path)
                       .arg(session->itemCount()));
    };
    QObject::connect(session, &Trovella::CatalogueSession::isOpeningChanged, session, shown);
    shown();
}

QList<Trovella::CatalogueWindow*> catalogueWindows()
{
    QList<Trovella::CatalogueWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Trovella::CatalogueWindow*>(widget))
            windows.append(window);
    }
    return windows;
}

} // namespace

int main(int argc, char** argv)
{
    Branwick::configureProcess();
    const QStringList script = [&] {
        QStringList words;
        for (int i = 1; i < argc; ++i)
            words.append(QString::fromLocal8Bit(argv[i]));
        return words;
    }();
    // The script is not the application's to read: it would take the paths for catalogues to open.
    int appArgc = 1;
    ReportingAsker asker;
    ScriptedPicker picker;
    Trovella::TrovellaApp app(appArgc, argv, { .asker = &asker, .picker = &picker });

    const QString command = script.value(0);
    if (command == QLatin1String("save-as")) {
        picker.target = script.value(2);
        picker.stopInPanel = script.value(3) != QLatin1String("noted");
        Trovella::packageFileSeams().reached = [](Trovella::SaveStep step) {
            if (step == Trovella::SaveStep::noted) {
                report(QStringLiteral("save noted"));
                stopHere();
            }
        };
    }
    // First thing in the event loop, once the launch has made its windows.
    QTimer::singleShot(0, &app, [&] {
        const QList<Trovella::CatalogueWindow*> windows = catalogueWindows();
        report(QStringLiteral("windows %1").arg(windows.size()));
        for (Trovella::CatalogueWindow* window : windows)
            watch(window);
        if (command != QLatin1String("import") && command != QLatin1String("save-as"))
            return;
        if (windows.isEmpty()) {
            report(QStringLiteral("no window"));
            return;
        }
        Trovella::CatalogueSession& session = windows.constFirst()->session();
        // As a drop on the window does.
        session.importJobs().enqueueImport({ script.value(1) }, std::nullopt, std::nullopt, std::nullopt, true);
        if (command == QLatin1String("save-as")) {
            QPointer<Trovella::CatalogueSession> watched(&session);
            auto saving = std::make_shared<bool>(false);
            QObject::connect(&session, &Trovella::CatalogueSession::jobStateChanged, &session, [watched, saving] {
                if (*saving || !watched || watched->isImporting() || watched->itemCount() == 0)
                    return;
                *saving = true;
                // File > Save of an untitled catalogue.
                QTimer::singleShot(0, watched, [watched] { watched->save(); });
            });
        }
    });
    return app.run();
}
