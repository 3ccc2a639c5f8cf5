#pragma once

// The Sources tab of the Catalogue Info window: every source of the catalogue by path, with its
// kind (folder or single file), its state (grant lost, offline, folder gone), its item count and
// size and its import criteria, and per source Criteria…, Rescan, Reset Path… (folders only) and
// Remove; "Re-authorize Sources…" while some source has lost its grant. It only shows and
// dispatches: every change goes through the session.
//
// Whether a source's folder still exists is asked on the thread pool (a hung network mount never
// stalls the window); sources offline or without their grant are never touched. The tab catches
// up once per turn of the event loop and only while shown.
//
// Thread affinity: GUI thread only. Owned by the Catalogue Info window.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <set>
#include <vector>

class QPushButton;
class QSettings;
class QStackedWidget;
class QVBoxLayout;

namespace Trovella {

class CatalogueSession;
class EmptyStateView;

class CatalogueSourcesTab : public QWidget {
    Q_OBJECT

public:
    CatalogueSourcesTab(CatalogueSession& session, QSettings* preferences, QWidget* parent = nullptr);

    // What one row shows, for tests and accessibility.
    struct RowText {
        std::int64_t rootID = 0;
        QString kindSymbol; // "doc" or "folder"
        QString name;
        QString statusSymbol; // empty: none
        QString statusHelp;
        QString path;
        QString criteria; // empty: no criteria line
        QString count;
        QString size;
        std::vector<QPushButton*> buttons; // in row order; Remove last
    };
    const std::vector<RowText>& rows() const { return m_rows; }
    bool showsEmptyState() const;
    QPushButton* reauthorizeButton() const { return m_reauthorize; }
    // The sources whose folder was last found missing (answered on the thread pool).
    const std::set<std::int64_t>& missingRootIDs() const { return m_missing; }
    // Builds the rows now; the folder check follows later.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void checkFolders();
    void editCriteria(std::int64_t rootID);

    CatalogueSession& m_session;
    QSettings* m_preferences;
    bool m_refreshQueued = false;
    std::uint64_t m_checkGeneration = 0;
    std::set<std::int64_t> m_missing;
    QPushButton* m_reauthorize = nullptr;
    QStackedWidget* m_stack = nullptr;
    EmptyStateView* m_empty = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    std::vector<RowText> m_rows;
};

} // namespace Trovella
