#pragma once

// The item part of the Info sidebar: the annotations section (labels, rating, text annotations,
// event date and term lists) of the command targets, the selection or else the focused item. It
// follows the selection and the focus once per turn of the event loop, and only while shown.
//
// Thread affinity: GUI thread only. Owned by its host; the session outlives it.

#include <QScrollArea>


namespace Trovella {

class AnnotationsSection;
class CatalogueSession;
class EmptyStateView;

class InfoPane : public QScrollArea {
    Q_OBJECT

public:
    explicit InfoPane(CatalogueSession& session, QWidget* parent = nullptr);

    AnnotationsSection* annotations() const { return m_annotations; }
    // Shown while there is nothing to describe.
    EmptyStateView* placeholder() const { return m_placeholder; }
    // Takes the current command targets at once.
    void updateTargets();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleUpdate();

    CatalogueSession& m_session;
    EmptyStateView* m_placeholder = nullptr;
    AnnotationsSection* m_annotations = nullptr;
    bool m_updateQueued = false;
};

} // namespace Trovella
