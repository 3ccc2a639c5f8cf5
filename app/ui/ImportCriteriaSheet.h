#pragma once

// The one form for import rules. For one source (its rules for later imports, rescans and folder
// watching: Save, Clear Criteria) or for one import run (Add Media with Criteria…: Import, which
// also remembers the rules as the next sheet's starting point, with an optional annotation
// template). Escape cancels, Return saves or imports. A minimum size too large to count in bytes
// leaves Save and Import unavailable.
//
// Thread affinity: GUI thread only. Presented modally by the window; its buttons act on the session.

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

namespace Trovella {

class CatalogueSession;
struct ImportCriteriaForm;
struct ImportRoot;

class ImportCriteriaSheet : public QDialog {
    Q_OBJECT
public:
    // root: the source whose rules are edited (copied); null for an import run.
    ImportCriteriaSheet(
        CatalogueSession& session, QSettings* preferences, const ImportRoot* root, QWidget* parent = nullptr);
    ~ImportCriteriaSheet() override;

    ImportCriteriaForm form() const;
    void setForm(const ImportCriteriaForm& form);
    // "Import with Criteria", or "Import Criteria for “Photos”".
    QString title() const;

    // The buttons' actions.
    void save();
    void clearCriteria();
    void startImport();
    void cancel();

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* clearButton() const { return m_clear; }
    QComboBox* templatePicker() const { return m_templates; }

    // Escape cancels as the Cancel button does.
    void reject() override;

private:
    void updateEnabling();

    CatalogueSession& m_session;
    QSettings* m_preferences;
    // Kept out of this header, as the form: moc cannot read the standard headers they bring in.
    std::unique_ptr<const ImportRoot> m_root;
    double m_modifiedAfter = 0; // seconds since 1970
    QLineEdit* m_name = nullptr;
    QCheckBox* m_limitKinds = nullptr;
    QCheckBox* m_image = nullptr;
    QCheckBox* m_video = nullptr;
    QCheckBox* m_audio = nullptr;
    QCheckBox* m_limitSize = nullptr;
    QLineEdit* m_minSize = nullptr;
    QComboBox* m_unit = nullptr;
    QCheckBox* m_limitDate = nullptr;
    QDateEdit* m_date = nullptr;
    QCheckBox* m_subfolders = nullptr;
    QComboBox* m_templates = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_confirm = nullptr;
    bool m_done = false;
};

} // namespace Trovella
