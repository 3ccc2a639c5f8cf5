#pragma once

// The save panel for a catalogue: a name field and the folder to save in, typed (with completion)
// or chosen with a folder dialog. A catalogue package is a folder on Linux, and a file dialog would
// step into an existing package instead of choosing it for replacement, so saving gets a small
// dialog of its own.
// Thread affinity: GUI thread only. Owned by whoever runs it (usually on the stack).

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

namespace Trovella {

class SaveCatalogueDialog : public QDialog {
    Q_OBJECT
public:
    SaveCatalogueDialog(const QString& proposedName, const QString& folder, QWidget* parent = nullptr);
    ~SaveCatalogueDialog() override;

    // The package to save to, ".trovella" included; empty until the dialog was accepted.
    const QString& chosenPath() const { return m_chosenPath; }
    // The folder named in the Where field, as typed or chosen: "~" is the home folder, and a
    // relative path is taken inside the folder the dialog opened in.
    QString folder() const;

    // typedName trimmed, with ".trovella" appended unless it already ends so in any case.
    static QString packageName(const QString& typedName);

public Q_SLOTS:
    // Accepts only a usable name in a writable folder, after confirming the replacement of an
    // existing package.
    void accept() override;

private:
    void chooseFolder();
    void updateSaveButton();
    bool confirmReplacing(const QString& path);

    QLineEdit* m_name = nullptr;
    QLineEdit* m_folder = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QString m_startFolder;
    QString m_chosenPath;
};

} // namespace Trovella
