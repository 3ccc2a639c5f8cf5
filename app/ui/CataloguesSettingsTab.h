#pragma once

// The Catalogues tab of the settings window: the thumbnail size new catalogues start with
// ("defaultThumbnailTier"), how old a never-saved catalogue may get before it is deleted
// ("unsavedAutoDeleteDays"), and the never-saved catalogues that no window has open, counted with
// their size on disk and deleted on request.
// Thread affinity: GUI thread only; the sizes are measured on the thread pool. Owned by the
// settings window; the preferences and the asker outlive it.

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSettings;

namespace Trovella {

class Asker;

class CataloguesSettingsTab : public QWidget {
    Q_OBJECT
public:
    // The packages of never-saved catalogues that no open window uses.
    using OrphanLister = std::function<QStringList()>;

    CataloguesSettingsTab(
        QSettings& preferences, Asker* asker, OrphanLister orphans = defaultOrphanLister(), QWidget* parent = nullptr);

    static OrphanLister defaultOrphanLister();

    int abandonedCount() const { return m_abandonedCount; }
    std::int64_t abandonedBytes() const { return m_abandonedBytes; }
    // "None", or the count with the size in parentheses: "2 (1.2 MB)".
    QString diskSummary() const;
    // Counts the orphaned catalogues now and measures their size in the background.
    void refreshAbandoned();
    // "Delete Unsaved Catalogues…": lists them again, asks, and deletes what is listed.
    void confirmDeleteAbandoned();

    QComboBox* tierPicker() const { return m_tier; }
    QComboBox* autoDeletePicker() const { return m_autoDelete; }
    QPushButton* deleteButton() const { return m_delete; }
    QLabel* diskLabel() const { return m_disk; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateAbandoned();

    QSettings& m_preferences;
    Asker* m_asker;
    OrphanLister m_orphans;
    QComboBox* m_tier = nullptr;
    QComboBox* m_autoDelete = nullptr;
    QPushButton* m_delete = nullptr;
    QLabel* m_disk = nullptr;
    int m_abandonedCount = 0;
    std::int64_t m_abandonedBytes = 0;
    std::uint64_t m_measurement = 0; // a newer refresh drops an older size
};

} // namespace Trovella
