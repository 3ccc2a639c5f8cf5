#pragma once

// The session's side of the sidebar's sources mode: the outline of the sources and their folders
// with the number of items each holds, following every display change while the sidebar shows the
// sources. The outline counts the items that every filter but the folder selection lets through,
// so the counts of unselected folders stay visible.
//
// Small scopes are outlined here; large ones on the thread pool, where a newer outline stops an
// older one still running instead of letting them pile up. During an import the outline keeps its
// last state.
//
// Thread affinity: GUI thread only; background work reads copies and the library under its read
// lock. Owner: the catalogue session.

#include "ItemRow.h"

#include "Branwick/FolderTree.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace Trovella {

class CatalogueCounts;
class DisplayList;
class ItemLibrary;
class ItemPredicate;
class OrganizePanel;
class SessionState;
class SourceAccess;

class FolderOutline : public QObject {
    Q_OBJECT

public:
    // Catalogues of this many items or more are outlined off the main thread, scope and all.
    static constexpr std::size_t backgroundBuildThreshold = 20000;

    // The outline follows display's rebuilds in the panel's sources mode; counts tell the sources of
    // loose files, and access the offline ones.
    FolderOutline(const SessionState& state, const DisplayList& display, const OrganizePanel& panel,
        CatalogueCounts& counts, const SourceAccess& access, QObject* parent = nullptr);
    ~FolderOutline() override;

    // Empty outside the sources mode.
    const Branwick::FolderTree& folderTree() const { return m_tree; }
    // An outline is being built in the background.
    bool isBuilding() const { return m_building; }
    // Builds the outline again (as every display change in the sources mode does).
    void rebuild();

    // The entries of the rows that pass the predicate, one per source and folder with its item
    // count. Stops (none) once stop() answers true. Requires: the library does not change meanwhile.
    static std::optional<std::vector<Branwick::FolderTreeBuilder::Entry>> entries(const ItemLibrary& library,
        const std::vector<Row>& rows, const ItemPredicate& predicate, const std::function<bool()>& stop = {});

Q_SIGNALS:
    void folderTreeChanged();

private:
    void displayRebuilt();
    void setTree(Branwick::FolderTree tree);

    const SessionState& m_state;
    const DisplayList& m_display;
    const OrganizePanel& m_panel;
    CatalogueCounts& m_counts;
    const SourceAccess& m_access;
    Branwick::FolderTree m_tree;
    // Every build takes a new number; a background build whose number is no longer current stops
    // and its result is dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> m_request = std::make_shared<std::atomic<std::uint64_t>>(0);
    bool m_building = false;
};

} // namespace Trovella
