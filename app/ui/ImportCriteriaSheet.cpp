/*
 * A dialog with two uses, told apart by m_root: without a root it collects criteria for an import
 * about to run, with one it edits that source's stored rules. setForm() and form() carry values
 * between the widgets and ImportCriteriaForm, and the confirming methods build the criteria afresh
 * from form(). Changes that can make the form invalid lead to updateEnabling(), which holds the
 * confirm button back. m_done records that the sheet has given its answer, so that reject() does
 * not report a cancelled import as well.
 */
#include "ImportCriteriaSheet.h"

#include "ImportCriteriaForm.h"

#include "app/model/ImportRoot.h"

#include "app/model/AnnotationTemplate.h"
#include "app/session/CatalogueSession.h"
#include "app/session/ImportJobs.h"
#include "app/session/SourceSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSettings>
#include <QVBoxLayout>

#include <limits>

namespace Trovella {

namespace {

const QString lastImportCriteriaKey = QStringLiteral("lastImportCriteria");
const QString criteriaTemplatesKey = QStringLiteral("annotationTemplates");

// Without preferences there are no templates. The list is decoded again on each call, so the
// constructor and startImport() may see different lists.
std::vector<AnnotationTemplate> savedTemplates(QSettings* preferences)
{
    return preferences ? AnnotationTemplate::decodeList(preferences->value(criteriaTemplatesKey).toByteArray())
                       : std::vector<AnnotationTemplate>();
}

// The seconds become whole milliseconds, and the result is in local time, so the day shown is the
// user's own day.
QDateTime localDateTime(Branwick::Date date)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(date.secondsSince1970 * 1000.0));
}

} // namespace

// The root is copied, so the caller's object need not outlive the sheet. The session is held by
// reference and must outlive it.
ImportCriteriaSheet::ImportCriteriaSheet(
    CatalogueSession& session, QSettings* preferences, const ImportRoot* root, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_preferences(preferences)
    , m_root(root ? std::make_unique<const ImportRoot>(*root) : nullptr)
{
    setObjectName(QStringLiteral("importCriteriaSheet"));
    // title() reads m_root, which the initialiser list has already set.
    setWindowTitle(title());
    setFixedWidth(420);

    auto* heading = new QLabel(title(), this);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameContains"));
    m_limitKinds = new QCheckBox(QStringLiteral("Only these kinds"), this);
    m_image = new QCheckBox(QStringLiteral("Image"), this);
    m_video = new QCheckBox(QStringLiteral("Video"), this);
    m_audio = new QCheckBox(QStringLiteral("Audio"), this);
    auto* kindRow = new QHBoxLayout;
    kindRow->setSpacing(12);
    for (QCheckBox* kind : { m_image, m_video, m_audio })
        kindRow->addWidget(kind);
    kindRow->addStretch();
    auto* kinds = new QVBoxLayout;
    kinds->setSpacing(4);
    kinds->addWidget(m_limitKinds);
    kinds->addLayout(kindRow);

    m_limitSize = new QCheckBox(QStringLiteral("At least"), this);
    m_minSize = new QLineEdit(this);
    m_minSize->setObjectName(QStringLiteral("minSize"));
    m_minSize->setFixedWidth(60);
    // Admits a leading minus, digits and the locale's group separator, so "1,024" can be typed
    // where the comma groups digits. It sets no upper bound; form() and built() deal with numbers
    // that are too large.
    m_minSize->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9%1]*").arg(QRegularExpression::escape(QLocale().groupSeparator()))),
        m_minSize));
    m_unit = new QComboBox(this);
    // The order is relied on elsewhere: form() and setForm() take index 0 as kilobytes and index 1
    // as megabytes.
    m_unit->addItem(Trovella::title(SizeUnit::kilobytes));
    m_unit->addItem(Trovella::title(SizeUnit::megabytes));
    m_unit->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* size = new QHBoxLayout;
    size->setSpacing(6);
    size->addWidget(m_limitSize);
    size->addWidget(m_minSize);
    size->addWidget(m_unit);
    size->addStretch();

    m_limitDate = new QCheckBox(QStringLiteral("Modified after"), this);
    m_date = new QDateEdit(this);
    m_date->setCalendarPopup(true);
    auto* date = new QHBoxLayout;
    date->setSpacing(6);
    date->addWidget(m_limitDate);
    date->addWidget(m_date);
    date->addStretch();

    m_subfolders = new QCheckBox(QStringLiteral("Include subfolders"), this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name contains:"), m_name);
    form->addRow(QStringLiteral("Kinds:"), kinds);
    form->addRow(QStringLiteral("Size:"), size);
    form->addRow(QStringLiteral("Date:"), date);
    form->addRow(m_subfolders);
    const std::vector<AnnotationTemplate> templates = savedTemplates(m_preferences);
    // A template applies to what an import adds, so the picker is left out when a source's rules
    // are edited, and also when no template is saved.
    if (!m_root && !templates.empty()) {
        m_templates = new QComboBox(this);
        m_templates->setObjectName(QStringLiteral("annotationTemplate"));
        m_templates->setToolTip(QStringLiteral("Apply a saved annotation template to everything this import adds"));
        // This entry keeps index 0, which startImport() reads as no template. The others carry
        // their name as data, by which the template is found again.
        m_templates->addItem(QStringLiteral("None"));
        for (const AnnotationTemplate& entry : templates)
            m_templates->addItem(entry.name, entry.name);
        m_templates->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        form->addRow(QStringLiteral("Annotations:"), m_templates);
    }

    auto* explanation = new QLabel(m_root
            ? QStringLiteral("These are this source's import rules: rescans and folder watching only add matching "
                             "files. Saving changes the rules for future scans \u2014 nothing is imported or removed "
                             "now. An unconstrained form clears them.")
            : QStringLiteral("Folder imports keep these criteria as the source's import rules: rescans and folder "
                             "watching only add matching files, until you clear them in Catalogue Info or the "
                             "source's context menu."),
        this);
    explanation->setWordWrap(true);
    QFont caption = explanation->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    explanation->setFont(caption);
    explanation->setForegroundRole(QPalette::PlaceholderText);

    auto* buttons = new QHBoxLayout;
    if (m_root) {
        m_clear = new QPushButton(QStringLiteral("Clear Criteria"), this);
        m_clear->setObjectName(QStringLiteral("clearCriteria"));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press whichever has the focus. With this off here and on Cancel, Enter stays with the
        // confirm button.
        m_clear->setAutoDefault(false);
        // There is something to clear only if the source had criteria when the sheet opened.
        m_clear->setEnabled(m_root->criteria.has_value());
        connect(m_clear, &QPushButton::clicked, this, &ImportCriteriaSheet::clearCriteria);
        buttons->addWidget(m_clear);
    }
    buttons->addStretch();
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &ImportCriteriaSheet::cancel);
    buttons->addWidget(cancelButton);
    m_confirm = new QPushButton(m_root ? QStringLiteral("Save") : QStringLiteral("Import"), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] { m_root ? save() : startImport(); });
    buttons->addWidget(m_confirm);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(heading);
    column->addLayout(form);
    column->addWidget(explanation);
    column->addLayout(buttons);

    // The name, the kind boxes, the date and the subfolder box are not connected to
    // updateEnabling(), since none of their values can make built() fail.
    for (QCheckBox* box : { m_limitKinds, m_limitSize, m_limitDate })
        connect(box, &QCheckBox::toggled, this, &ImportCriteriaSheet::updateEnabling);
    connect(m_minSize, &QLineEdit::textChanged, this, &ImportCriteriaSheet::updateEnabling);
    connect(m_unit, &QComboBox::currentIndexChanged, this, &ImportCriteriaSheet::updateEnabling);
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate picked) {
        // The moment keeps its time of day: only the day is picked.
        QDateTime moment = localDateTime(Branwick::Date { m_modifiedAfter });
        moment.setDate(picked);
        m_modifiedAfter = double(moment.toMSecsSinceEpoch()) / 1000.0;
    });

    // The initial form, then what the sheet starts from: the last import run's rules, or the source's.
    ImportCriteriaForm initial = ImportCriteriaForm::initial(Branwick::Date::now());
    if (!m_root) {
        const QByteArray stored
            = m_preferences ? m_preferences->value(lastImportCriteriaKey).toByteArray() : QByteArray();
        if (!stored.isEmpty()) {
            if (const std::optional<ImportCriteria> last = ImportCriteria::decode(stored))
                initial.fill(*last);
        }
    } else if (m_root->criteria) {
        initial.fill(*m_root->criteria);
    }
    // Must stay last: it writes to the widgets and ends in updateEnabling(), which uses the
    // confirm button.
    setForm(initial);
}

ImportCriteriaSheet::~ImportCriteriaSheet() = default;

QString ImportCriteriaSheet::title() const
{
    if (!m_root)
        return QStringLiteral("Import with Criteria");
    // "/Volumes/Photos/2023/" gives "2023", as empty parts are skipped. The path "/" leaves no
    // parts and is shown whole.
    const QStringList parts = m_root->path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return QStringLiteral("Import Criteria for \u201C%1\u201D").arg(parts.isEmpty() ? m_root->path : parts.last());
}

// Reads the widgets as they stand, including values whose limit is off; built() is what leaves
// those out.
ImportCriteriaForm ImportCriteriaSheet::form() const
{
    ImportCriteriaForm form;
    form.nameContains = m_name->text();
    form.limitKinds = m_limitKinds->isChecked();
    // A new form starts with all three kinds, so the set is emptied before the ticked ones go in.
    form.kinds.clear();
    if (m_image->isChecked())
        form.kinds.insert(Branwick::MediaKind::image);
    if (m_video->isChecked())
        form.kinds.insert(Branwick::MediaKind::video);
    if (m_audio->isChecked())
        form.kinds.insert(Branwick::MediaKind::audio);
    form.limitSize = m_limitSize->isChecked();
    QString digits = m_minSize->text();
    // setForm() writes the number with group separators and the user may type them, but
    // toLongLong() on a QString doesn't accept them.
    digits.remove(QLocale().groupSeparator());
    // An empty field counts as 0 and not as a failed number. A lone minus sign does fail and takes
    // the same way as a number that is too long.
    bool ok = digits.isEmpty();
    form.minSizeValue = digits.isEmpty() ? 0 : digits.toLongLong(&ok);
    // A number past 64 bits: a size that no byte count can hold, refused below.
    if (!ok)
        form.minSizeValue = std::numeric_limits<std::int64_t>::max();
    form.sizeUnit = m_unit->currentIndex() == 0 ? SizeUnit::kilobytes : SizeUnit::megabytes;
    form.limitDate = m_limitDate->isChecked();
    // Taken from the stored moment and not from the date field, which holds a day without its
    // time.
    form.modifiedAfter = Branwick::Date { m_modifiedAfter };
    form.includeSubfolders = m_subfolders->isChecked();
    return form;
}

// Shows a form in the widgets. m_modifiedAfter is set beside the date field because the field
// can't hold the full moment.
void ImportCriteriaSheet::setForm(const ImportCriteriaForm& form)
{
    m_name->setText(form.nameContains);
    m_limitKinds->setChecked(form.limitKinds);
    m_image->setChecked(form.kinds.contains(Branwick::MediaKind::image));
    m_video->setChecked(form.kinds.contains(Branwick::MediaKind::video));
    m_audio->setChecked(form.kinds.contains(Branwick::MediaKind::audio));
    m_limitSize->setChecked(form.limitSize);
    m_minSize->setText(QLocale().toString(qlonglong(form.minSizeValue)));
    m_unit->setCurrentIndex(form.sizeUnit == SizeUnit::kilobytes ? 0 : 1);
    m_limitDate->setChecked(form.limitDate);
    m_modifiedAfter = form.modifiedAfter.secondsSince1970;
    {
        // Without the blocker, the change of date would run the handler set up in the constructor
        // and recompute m_modifiedAfter through whole milliseconds. Blocked, the form's exact
        // seconds are kept.
        const QSignalBlocker quiet(m_date);
        m_date->setDate(localDateTime(form.modifiedAfter).date());
    }
    m_subfolders->setChecked(form.includeSubfolders);
    // Needed even though the boxes are connected: a box set to the state it already has sends no
    // signal.
    updateEnabling();
}

// Controls of a limit that is off are disabled but keep their values, so switching the limit on
// again brings them back.
void ImportCriteriaSheet::updateEnabling()
{
    for (QCheckBox* kind : { m_image, m_video, m_audio })
        kind->setEnabled(m_limitKinds->isChecked());
    m_minSize->setEnabled(m_limitSize->isChecked());
    m_unit->setEnabled(m_limitSize->isChecked());
    m_date->setEnabled(m_limitDate->isChecked());
    // With the limit on and MB chosen, 5 enables the button, while a value whose byte count passes
    // 64 bits disables it until the number, the unit or the limit changes.
    m_confirm->setEnabled(form().built().has_value());
}

// Stores the form as the source's rules. Nothing happens without a root or with a form that can't
// be built, so the sheet stays open in those cases.
void ImportCriteriaSheet::save()
{
    const std::optional<ImportCriteria> criteria = form().built();
    if (!m_root || !criteria)
        return;
    m_done = true;
    setRootCriteria(m_session.state(), m_session.folderWatcher(), criteria, m_root->id);
    accept();
}

// Ignores what the form holds and gives the source no criteria at all.
void ImportCriteriaSheet::clearCriteria()
{
    if (!m_root)
        return;
    m_done = true;
    setRootCriteria(m_session.state(), m_session.folderWatcher(), std::nullopt, m_root->id);
    accept();
}

// The counterpart of save() for a sheet without a root: remembers the criteria for next time,
// finds the chosen template and hands both to the import jobs.
void ImportCriteriaSheet::startImport()
{
    const std::optional<ImportCriteria> criteria = form().built();
    if (m_root || !criteria)
        return;
    // Set before the session is called, so that a reject() arriving meanwhile does not also report
    // the sheet as dismissed.
    m_done = true;
    // Kept as UTF-8 JSON, the form in which the constructor reads it back for the next import
    // sheet.
    if (m_preferences)
        m_preferences->setValue(lastImportCriteriaKey, criteria->toJSON().toUtf8());
    std::optional<AnnotationTemplate> chosen;
    if (m_templates && m_templates->currentIndex() > 0) {
        const QString name = m_templates->currentData().toString();
        // The list is read anew and searched by name. The first of several equal names wins; if
        // the name is gone, chosen stays empty and the import runs without a template.
        for (const AnnotationTemplate& entry : savedTemplates(m_preferences)) {
            if (entry.name == name) {
                chosen = entry;
                break;
            }
        }
    }
    m_session.importJobs().confirmImportCriteria(*criteria, chosen);
    accept();
}

void ImportCriteriaSheet::cancel()
{
    reject();
}

// Escape and closing the dialog end here as well as the Cancel button, so the import jobs hear of
// each way out. m_done limits that to one report, and a sheet editing a source has none to make.
void ImportCriteriaSheet::reject()
{
    if (!m_done && !m_root) {
        m_done = true;
        m_session.importJobs().setCriteriaSheetPresented(false);
    }
    QDialog::reject();
}

} // namespace Trovella
