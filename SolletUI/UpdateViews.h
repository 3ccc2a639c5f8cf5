#pragma once

// What the user sees of the update checker: the "Check for Updates…" command, the notice a
// catalogue window shows while a newer version is available, and the "Updates" section of the
// General settings. None keeps state of its own: each reads one UpdateChecker and follows its
// change signals; their only actions are checking, skipping, the automatic-check switch, the
// feed address, and opening a release's links (only those HostPolicy allows).
// Thread affinity: GUI thread only. Widgets owned by their parents; the checker outlives them.

#include "Sollet/UpdateChecker.h"

#include <QDateTime>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QHBoxLayout;

namespace SolletUI {

using Sollet::Release;
using Sollet::UpdateChecker;

// How a release's address is opened; the desktop's default application unless a test sets one.
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener defaultUrlOpener();

// "Check for Updates…": starts a check on the shared checker (or hands back the running one),
// then shows the result through showResult.
void checkForUpdates(const std::function<void()>& showResult);

// Whether the release's link may be opened: a configured feed, and HostPolicy of its host.
bool isAllowedLink(const UpdateChecker& checker, const QUrl& link);

// "Last checked": medium date and short time, "Today" or "Yesterday" for those days.
QString lastCheckedText(const std::optional<QDateTime>& lastCheck, const QDateTime& now = QDateTime::currentDateTime());

// The outcome line of the settings section, as text (empty for idle; "Checking…" while checking).
QString outcomeText(const UpdateChecker& checker);

class DownloadButton : public QPushButton {
    Q_OBJECT
public:
    DownloadButton(const Release& release, UpdateChecker& checker, UrlOpener opener, QWidget* parent = nullptr);
};

// A newer release with its download button, its notes link and its digest.
class AvailableReleaseRow : public QWidget {
    Q_OBJECT
public:
    AvailableReleaseRow(const Release& release, UpdateChecker& checker, UrlOpener opener, QWidget* parent = nullptr);
    DownloadButton* downloadButton() const { return m_download; }
    // Null when the release has no notes or they are not on an allowed host.
    QLabel* notesLink() const { return m_notes; }
    QLabel* digest() const { return m_digest; }

private:
    DownloadButton* m_download = nullptr;
    QLabel* m_notes = nullptr;
    QLabel* m_digest = nullptr;
};

// The banner of a catalogue window: present only while a release is available.
class UpdateNotice : public QWidget {
    Q_OBJECT
public:
    explicit UpdateNotice(UpdateChecker& checker, UrlOpener opener = defaultUrlOpener(), QWidget* parent = nullptr);
    QPushButton* skipButton() const { return m_skip; }
    DownloadButton* downloadButton() const { return m_download; }
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    UpdateChecker& m_checker;
    UrlOpener m_opener;
    QHBoxLayout* m_row = nullptr;
    QLabel* m_text = nullptr;
    DownloadButton* m_download = nullptr;
    QPushButton* m_skip = nullptr;
};

// The "Updates" section of the General settings: the automatic-check switch, the feed address,
// the date of the last check, the outcome with "Check Now", and a footer naming the feed host.
class UpdateSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettingsSection(
        UpdateChecker& checker, UrlOpener opener = defaultUrlOpener(), QWidget* parent = nullptr);

    QCheckBox* automaticSwitch() const { return m_automatic; }
    QLineEdit* addressField() const { return m_address; }
    QLabel* addressProblem() const { return m_problem; }
    QLabel* lastChecked() const { return m_lastChecked; }
    QWidget* resultRow() const { return m_result; }
    QPushButton* checkNowButton() const { return m_checkNow; }
    QLabel* footer() const { return m_footer; }

    // The configured feed URL's host as the URL holds it, or "—".
    static QString feedHostText(const UpdateChecker& checker);

private:
    void refresh();
    void updateResult();
    void commitAddress();

    UpdateChecker& m_checker;
    UrlOpener m_opener;
    QCheckBox* m_automatic = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_problem = nullptr;
    QLabel* m_lastChecked = nullptr;
    QWidget* m_result = nullptr;
    QHBoxLayout* m_resultLayout = nullptr;
    QPushButton* m_checkNow = nullptr;
    QLabel* m_footer = nullptr;
};

} // namespace SolletUI
