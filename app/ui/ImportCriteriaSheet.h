#pragma once

// The import criteria sheet of Add Media with Criteria…: a name fragment, the kinds, a smallest
// size, a modification date and whether subfolders count. Import or Cancel.
// Thread affinity: GUI thread only.

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QSpinBox;

namespace Trovella {

struct ImportCriteria;

class ImportCriteriaSheet : public QDialog {
    Q_OBJECT
public:
    ImportCriteriaSheet(int itemCount, QWidget* parent = nullptr);
    ImportCriteria criteria() const;

private:
    QLineEdit* m_name = nullptr;
    QCheckBox* m_images = nullptr;
    QCheckBox* m_videos = nullptr;
    QCheckBox* m_audio = nullptr;
    QSpinBox* m_minimumKB = nullptr;
    QCheckBox* m_limitDate = nullptr;
    QDateEdit* m_modifiedAfter = nullptr;
    QCheckBox* m_subfolders = nullptr;
};

} // namespace Trovella
