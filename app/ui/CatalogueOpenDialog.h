#pragma once

// The Open Catalogue panel. On disk a catalogue is a folder "NAME.trovella", but the panel shows it
// as a document: with the catalogue's icon and the kind "Trovella Catalogue", and double-clicking
// it, pressing Return on it or choosing Open with it selected opens it instead of stepping inside.
// Other folders are entered, to look for catalogues in them; anything else named in the field is
// refused with a message saying what can be opened.
// Thread affinity: GUI thread only. Made on the stack by FileDialogPicker (or a test).

#include <QFileDialog>

#include <memory>
#include <optional>

class QAbstractItemView;
class QFileIconProvider;

namespace Trovella {

class CatalogueOpenDialog : public QFileDialog {
    Q_OBJECT
public:
    CatalogueOpenDialog(QWidget* parent, const QString& folder);
    ~CatalogueOpenDialog() override;

    // The catalogue chosen, once the dialog was accepted.
    const std::optional<QString>& chosenPath() const { return m_chosen; }

    // A folder whose name has the extension "trovella" in any case.
    static bool isCataloguePackage(const QString& path);
    // Icons and kinds that show packages as catalogue documents, for every file panel. Lives to the
    // end of the process: a panel's model asks it from its gatherer thread while the panel goes.
    static QFileIconProvider* catalogueIconProvider();

    // Open: a catalogue selected (or the catalogue whose inside is shown) is chosen; a folder is
    // entered; anything else is refused with a message.
    void accept() override;

    // The message for a path that is neither a catalogue nor a folder.
    static QString refusal(const QString& path);

    // Widens a file panel's detail view so its kind and date columns show what they hold, for every
    // panel that lists catalogues.
    static void fitDetailColumns(QFileDialog& dialog);
    // The panel's list and detail views, with the panel filtering their events and their
    // viewports' (clicks, Return), so that a package is never stepped into.
    static QList<QAbstractItemView*> watchFileViews(QFileDialog& dialog);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void hookViews();
    bool chooseIfPackage(const QString& path);
    QString pathOf(const QModelIndex& index) const;

    QList<QAbstractItemView*> m_views;
    std::optional<QString> m_chosen;
};

} // namespace Trovella
