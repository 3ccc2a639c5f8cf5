#pragma once

// The Export Information sheet: what an export plan will write (scope, item count, estimated file
// size) and whether the catalogue's thumbnails go into the file, between File ▸ Export Information…
// and the save panel. Cancel (or Escape) drops the plan; Export… (or Return) hands the plan and the
// choice to the export, after the sheet has closed.
//
// Thread affinity: GUI thread only. Owned by the catalogue window, one per shown plan.

#include "app/session/CatalogueExport.h"

#include <QDialog>

class QCheckBox;
class QLabel;

namespace Trovella {

class ExportInfoSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    ExportInfoSheet(const ExportPlan& plan, QWidget* parent = nullptr);

    const ExportPlan& plan() const { return m_plan; }
    bool includesThumbnails() const;
    QCheckBox* thumbnailToggle() const { return m_thumbnails; }
    QString estimatedSizeText() const;
    QString explanationText() const;
    QString itemCountText() const;

    // Bytes the file will roughly take: 2,000 per item plus the stored metadata, and the stored
    // thumbnails as base64 when they go in.
    static std::int64_t estimatedBytes(const ExportPlan& plan, bool includesThumbnails);

private:
    void refresh();

    ExportPlan m_plan;
    QCheckBox* m_thumbnails = nullptr;
    QLabel* m_estimate = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_count = nullptr;
};

} // namespace Trovella
