#pragma once

// The result of a search for missing files: a headline, the folder searched, how many are still
// missing, and one row per proposal (the name, the old path struck through, the new path) with its
// Accept button, made as it comes into view; Accept All takes every proposal, Cancel drops them. While an apply runs, a
// spinner shows and the Accept buttons wait. The sheet only shows and forwards: the session applies, and the window
// replaces the sheet by one showing what is left, or closes it when nothing is.
//
// Thread affinity: GUI thread only. Presented window-modal by the window; not owned by the session.

#include "app/session/PathProposals.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QProgressBar;

namespace Trovella {

class CatalogueSession;

class ResetPathsSheet : public QDialog {
    Q_OBJECT
public:
    ResetPathsSheet(CatalogueSession& session, PathProposals proposals, QWidget* parent = nullptr);

    const PathProposals& proposals() const { return m_proposals; }
    bool isApplying() const { return m_applying; }
    // "2 of 5 missing files found here.": the plural follows the total.
    static QString summary(const PathProposals& proposals);

    void accept(const PathProposal& proposal);
    void acceptAll();
    // Drops the proposals, which closes the sheet.
    void cancel();
    void reject() override;

    QPushButton* acceptAllButton() const { return m_acceptAll; }
    // The proposal rows made so far: those in view or near it, and those that were.
    int madeRowCount() const;

private:
    class LazyRows;

    QWidget* makeRow(int index, QWidget* parent);
    void apply(std::vector<PathProposal> proposals);
    void setApplying(bool applying);

    CatalogueSession& m_session;
    PathProposals m_proposals;
    bool m_applying = false;
    QPushButton* m_acceptAll = nullptr;
    QProgressBar* m_spinner = nullptr;
    LazyRows* m_rows = nullptr;
    std::vector<QPushButton*> m_rowButtons; // of the rows made
};

} // namespace Trovella
