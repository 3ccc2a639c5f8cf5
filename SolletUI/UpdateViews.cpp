/*
 * Shows the update checker's state in a notice strip and a settings section, and passes the user's
 * actions back to it. The widgets keep no copy of the state: the checker's signals call refresh or
 * updateResult, which read it again and rebuild what depends on it. Actions go the other way,
 * through check, skip, setFeedAddress and setAutomaticCheckEnabled, and their effects come back as
 * signals. Links from the feed are offered only if isAllowedLink accepts them, and they open
 * through the UrlOpener given to the widget. The checker is held by reference and must outlive the
 * widgets.
 */
#include "UpdateViews.h"

#include "Sollet/HostPolicy.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace SolletUI {

using Sollet::SystemVersion;
using Sollet::UpdateOutcome;
using Kind = UpdateChecker::State::Kind;

namespace {

QString availableText(const Release& release)
{
    return QObject::tr("Version %1 is available.").arg(release.version);
}

// Wraps by default, as messages can be long; a caller that needs a single line turns wrapping off
// again.
QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

} // namespace

UrlOpener defaultUrlOpener()
{
    return [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// The check runs through the event loop, so showResult is called before the answer arrives, and
// the view it opens follows the rest through stateChanged. An empty function is tested for,
// because calling one throws.
void checkForUpdates(const std::function<void()>& showResult)
{
    UpdateChecker::shared().check();
    if (showResult)
        showResult();
}

// The policy is built from the current feed address at each call, so a changed address counts from
// the next call on. Without a configuration there is no feed to measure the link against, and it
// is refused.
bool isAllowedLink(const UpdateChecker& checker, const QUrl& link)
{
    if (!checker.configuration())
        return false;
    return Sollet::HostPolicy::forFeed(checker.configuration()->feedURL).allows(link);
}

QString lastCheckedText(const std::optional<QDateTime>& lastCheck, const QDateTime& now)
{
    if (!lastCheck)
        return QObject::tr("Never");
    // One locale for the whole process, as the system's is fixed while it runs.
    static const QLocale locale;
    const QDateTime local = lastCheck->toLocalTime();
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // Counts calendar days in local time, not spans of 24 hours: a check at 23:50 reads
    // "Yesterday" twenty minutes later. A check dated after now gives a negative count and falls
    // through to the full date.
    const qint64 days = local.date().daysTo(now.toLocalTime().date());
    if (days == 0)
        return QObject::tr("Today at %1").arg(time);
    if (days == 1)
        return QObject::tr("Yesterday at %1").arg(time);
    return QObject::tr("%1 at %2").arg(locale.toString(local.date(), QStringLiteral("d MMM yyyy")), time);
}

QString outcomeText(const UpdateChecker& checker)
{
    const UpdateChecker::State& state = checker.state();
    switch (state.kind) {
    case Kind::idle:
        return {};
    case Kind::checking:
        return QObject::tr("Checking…");
    case Kind::failed:
        return state.message;
    case Kind::result:
        break;
    }
    // Each kind but upToDate carries a release, as the UpdateOutcome factories set it; the
    // dereferences below depend on that.
    const UpdateOutcome& outcome = state.outcome;
    switch (outcome.kind) {
    case UpdateOutcome::Kind::available:
    // A skipped release reads like an available one, since skipping silences the notice but not
    // this text.
    case UpdateOutcome::Kind::skipped:
        return availableText(*outcome.release);
    case UpdateOutcome::Kind::availableButUnsupported: {
        const Release& release = *outcome.release;
        const std::optional<SystemVersion> minimum = release.minimumSystem();
        const QString system = SystemVersion::currentSystemName();
        // All arguments go in at once, so a "%2" inside the feed's version text is not replaced in
        // turn. With version 3.0, minimum 13 and Debian 12 it reads "Version 3.0 needs Debian 13.
        // This computer runs Debian 12." A minimum that does not parse is shown as the feed wrote
        // it.
        return QObject::tr("Version %1 needs %2 %3. This computer runs %2 %4.")
            .arg(release.version, system, minimum ? minimum->description() : release.minimumSystemVersion,
                SystemVersion::current().description());
    }
    case UpdateOutcome::Kind::upToDate:
        break;
    }
    const QString version = checker.configuration() ? checker.configuration()->app.versionDescription() : QString();
    return QObject::tr("%1 is the latest version.").arg(version);
}

// --- DownloadButton ---

DownloadButton::DownloadButton(const Release& release, UpdateChecker& checker, UrlOpener opener, QWidget* parent)
    : QPushButton(tr("Download…"), parent)
{
    // Decided once, at construction, so a button must be built anew when the feed address changes;
    // UpdateNotice does this on configurationChanged. A disabled button emits no clicked, which
    // keeps a refused address from being opened.
    const bool allowed = isAllowedLink(checker, release.url);
    setEnabled(allowed);
    setToolTip(allowed ? QString() : tr("The download address is not on the update server."));
    // The URL is copied into the handler, so the button does not depend on the release outliving
    // the constructor call.
    connect(this, &QPushButton::clicked, this, [url = release.url, opener = std::move(opener)] { opener(url); });
}

// --- AvailableReleaseRow ---

AvailableReleaseRow::AvailableReleaseRow(
    const Release& release, UpdateChecker& checker, UrlOpener opener, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new QLabel(availableText(release), this));
    // The opener is copied, not moved, because the notes link below captures it too.
    m_download = new DownloadButton(release, checker, opener, this);
    row->addWidget(m_download);
    // Unlike the download button, which stays visible but disabled, a notes link that is not
    // allowed is left out.
    if (release.notes && isAllowedLink(checker, *release.notes)) {
        // Encoded for the URL, then escaped for the HTML attribute: "?a=1&b=2" becomes
        // "?a=1&amp;b=2", and the label hands the plain form back on activation.
        m_notes = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                                 .arg(release.notes->toString(QUrl::FullyEncoded).toHtmlEscaped(), tr("Release Notes")),
            this);
        m_notes->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // QLabel does not open links by itself by default; it emits linkActivated, so the link
        // takes the same opener as the download.
        connect(m_notes, &QLabel::linkActivated, this, [opener](const QString& link) { opener(QUrl(link)); });
        row->addWidget(m_notes);
    }
    row->addStretch(1);
    column->addLayout(row);
    if (release.sha256) {
        m_digest = secondaryLabel(tr("SHA-256: %1").arg(*release.sha256), this);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        m_digest->setFont(font);
        // Undoes the wrapping set by secondaryLabel, so the digest stays on one line and can be
        // selected and copied.
        m_digest->setWordWrap(false);
        m_digest->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(m_digest);
    }
}

// --- UpdateNotice ---

UpdateNotice::UpdateNotice(UpdateChecker& checker, UrlOpener opener, QWidget* parent)
    : QWidget(parent)
    , m_checker(checker)
    , m_opener(std::move(opener))
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 6, 12, 6);
    m_row->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        QIcon::fromTheme(QStringLiteral("software-update-available"), style()->standardIcon(QStyle::SP_ArrowDown))
            .pixmap(16, 16));
    m_row->addWidget(icon);
    m_text = new QLabel(this);
    m_row->addWidget(m_text);
    m_row->addStretch(1);
    m_skip = new QPushButton(tr("Skip"), this);
    m_skip->setToolTip(tr("Skip this version"));
    m_skip->setAccessibleName(tr("Skip this version"));
    m_row->addWidget(m_skip);
    // The release is asked for at the click, since it may have changed since the button was made.
    // Skipping turns the outcome into skipped, and the resulting stateChanged makes refresh hide
    // the notice.
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (const std::optional<Release> release = m_checker.availableRelease())
            m_checker.skip(*release);
    });
    connect(&m_checker, &UpdateChecker::stateChanged, this, &UpdateNotice::refresh);
    connect(&m_checker, &UpdateChecker::configurationChanged, this, &UpdateNotice::refresh);
    // The signals report changes only, so the state already present has to be read once here.
    refresh();
}

QString UpdateNotice::text() const
{
    return m_text->text();
}

void UpdateNotice::refresh()
{
    const std::optional<Release> release = m_checker.availableRelease();
    // Deleting the widget also takes it out of the layout. The first call comes from the
    // constructor and relies on the pointer being null, which delete accepts.
    delete m_download;
    m_download = nullptr;
    if (!release) {
        m_text->clear();
        setVisible(false);
        return;
    }
    m_text->setText(availableText(*release));
    m_download = new DownloadButton(*release, m_checker, m_opener, this);
    // Inserting at the index of Skip puts the button just before it: the row holds icon, text,
    // stretch and Skip at 0 to 3, so Download takes 3 and Skip moves to 4.
    m_row->insertWidget(m_row->indexOf(m_skip), m_download);
    setVisible(true);
}

void UpdateNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Taken from the palette at each paint, so the tint follows a change of colour scheme.
    QColor tint = palette().color(QPalette::Highlight);
    tint.setAlphaF(0.12);
    painter.fillRect(rect(), tint);
}

// --- UpdateSettingsSection ---

UpdateSettingsSection::UpdateSettingsSection(UpdateChecker& checker, UrlOpener opener, QWidget* parent)
    : QWidget(parent)
    , m_checker(checker)
    , m_opener(std::move(opener))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(tr("Updates"), this);
    outer->addWidget(box);
    auto* rows = new QVBoxLayout(box);

    m_automatic = new QCheckBox(tr("Check for updates automatically"), box);
    rows->addWidget(m_automatic);
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) { m_checker.setAutomaticCheckEnabled(on); });

    auto* form = new QFormLayout;
    m_address = new QLineEdit(box);
    m_address->setPlaceholderText(QStringLiteral("https://"));
    m_address->setClearButtonEnabled(true);
    form->addRow(tr("Update address:"), m_address);
    m_lastChecked = new QLabel(box);
    form->addRow(tr("Last checked"), m_lastChecked);
    rows->addLayout(form);
    m_problem = secondaryLabel({}, box);
    m_problem->setStyleSheet(QStringLiteral("color: #c0392b;"));
    m_problem->hide();
    rows->addWidget(m_problem);
    // Fires on Return and when the field loses focus, not at each keystroke, so half-typed
    // addresses are not stored.
    connect(m_address, &QLineEdit::editingFinished, this, &UpdateSettingsSection::commitAddress);

    auto* resultLine = new QHBoxLayout;
    // Holds what updateResult deletes and rebuilds. Check Now stays outside it, so its own click
    // cannot destroy it.
    m_result = new QWidget(box);
    m_resultLayout = new QHBoxLayout(m_result);
    m_resultLayout->setContentsMargins(0, 0, 0, 0);
    m_resultLayout->setSpacing(6);
    resultLine->addWidget(m_result, 1);
    m_checkNow = new QPushButton(tr("Check Now"), box);
    resultLine->addWidget(m_checkNow, 0, Qt::AlignTop);
    rows->addLayout(resultLine);
    connect(m_checkNow, &QPushButton::clicked, this, [this] { m_checker.check(); });

    m_footer = secondaryLabel({}, box);
    QFont small = m_footer->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_footer->setFont(small);
    rows->addWidget(m_footer);

    connect(&m_checker, &UpdateChecker::stateChanged, this, &UpdateSettingsSection::updateResult);
    connect(&m_checker, &UpdateChecker::configurationChanged, this, &UpdateSettingsSection::refresh);
    connect(&m_checker, &UpdateChecker::lastCheckChanged, this, &UpdateSettingsSection::refresh);
    connect(&m_checker, &UpdateChecker::automaticCheckEnabledChanged, this, &UpdateSettingsSection::refresh);
    // The field is filled only here and not in refresh, so a signal from the checker does not
    // overwrite what the user is typing. Setting the text does not emit editingFinished, so
    // loading it stores nothing.
    m_address->setText(m_checker.feedAddress());
    // An address stored by hand that the checker cannot use says why at once.
    const QString storedProblem = UpdateChecker::readFeedAddress(m_address->text()).problem;
    m_problem->setText(storedProblem);
    m_problem->setVisible(!storedProblem.isEmpty());
    refresh();
    updateResult();
}

QString UpdateSettingsSection::feedHostText(const UpdateChecker& checker)
{
    if (!checker.configuration())
        return QStringLiteral("—");
    // The encoded form shows an international name in its ASCII spelling: "bücher.example" reads
    // "xn--bcher-kva.example".
    const QString host = checker.configuration()->feedURL.host(QUrl::FullyEncoded);
    return host.isEmpty() ? QStringLiteral("—") : host;
}

void UpdateSettingsSection::refresh()
{
    // Without the blocker, setChecked would emit toggled and call setAutomaticCheckEnabled, which
    // writes the preference even when the value is only being read back.
    const QSignalBlocker blocker(m_automatic);
    m_automatic->setChecked(m_checker.isAutomaticCheckEnabled());
    m_lastChecked->setText(lastCheckedText(m_checker.lastCheck()));
    // "Once a day" restates automaticCheckInterval, 86400 seconds; the two have to change
    // together.
    m_footer->setText(tr("When on, the app asks %1 once a day whether a newer version exists. The request carries "
                         "no identifier and nothing about you or your computer.")
                          .arg(feedHostText(m_checker)));
}

void UpdateSettingsSection::updateResult()
{
    // takeAt hands over the layout item but not its widget, so both are deleted. It returns null
    // once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_resultLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const UpdateChecker::State& state = m_checker.state();
    m_checkNow->setEnabled(state.kind != Kind::checking);
    switch (state.kind) {
    case Kind::idle:
        return;
    case Kind::checking: {
        auto* spinner = new QProgressBar(m_result);
        // An equal minimum and maximum of 0 makes the bar a busy indicator, as the check reports
        // no progress.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 10);
        m_resultLayout->addWidget(spinner);
        m_resultLayout->addWidget(secondaryLabel(outcomeText(m_checker), m_result), 1);
        return;
    }
    case Kind::failed: {
        auto* icon = new QLabel(m_result);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
        m_resultLayout->addWidget(icon, 0, Qt::AlignTop);
        m_resultLayout->addWidget(secondaryLabel(state.message, m_result), 1);
        return;
    }
    case Kind::result:
        break;
    }
    switch (state.outcome.kind) {
    case UpdateOutcome::Kind::available:
    case UpdateOutcome::Kind::skipped:
        // A skipped release keeps its full row with the download, so the user can still get it
        // here after dismissing the notice.
        m_resultLayout->addWidget(new AvailableReleaseRow(*state.outcome.release, m_checker, m_opener, m_result), 1);
        return;
    case UpdateOutcome::Kind::availableButUnsupported:
        m_resultLayout->addWidget(secondaryLabel(outcomeText(m_checker), m_result), 1);
        return;
    case UpdateOutcome::Kind::upToDate: {
        auto* label = new QLabel(outcomeText(m_checker), m_result);
        label->setWordWrap(true);
        m_resultLayout->addWidget(label, 1);
        return;
    }
    }
}

// A refused text stays in the field beside the reason, while the checker keeps its former address.
// An empty text is accepted, removes the address and hides the message.
void UpdateSettingsSection::commitAddress()
{
    const std::optional<QString> problem = m_checker.setFeedAddress(m_address->text());
    m_problem->setText(problem.value_or(QString()));
    m_problem->setVisible(problem.has_value());
}

} // namespace SolletUI
