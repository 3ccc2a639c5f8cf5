#pragma once

// The edits the advanced search bar makes to a rule query, each on a working copy: what the
// buttons and pop-ups of the bar do to the tree, and whether the edited copy is to be assigned
// back (an edit whose target is gone assigns nothing). New nested groups go at most two levels
// below the root; a deeper query read from a catalogue is edited like any other. Plain functions;
// any thread.

#include "MediaQuery.h"

#include <QUuid>

namespace Branwick::QueryEditing {

// Nested groups the add buttons create reach at most this depth below the root.
inline constexpr int deepestNewGroup = 2;

// A group that matches all of one new rule, with a fresh identifier.
QueryGroup newNestedGroup();

// Each returns whether the caller assigns the edited query.
// The root's all/any: always.
bool setRootMatchAll(MediaQuery& query, bool matchAll);
// A nested group's all/any.
bool setGroupMatchAll(MediaQuery& query, const QUuid& groupID, bool matchAll);
// A new rule (a nested group with option) before everything in the root: always.
bool addAtTop(MediaQuery& query, bool option);
// A new first node of the group; a nested group with option while the group lies above the
// nesting limit.
bool addInGroup(MediaQuery& query, const QUuid& groupID, bool option);
// A new node right after the rule, in its group; a nested group with option while that group lies
// above the nesting limit.
bool addAfterRule(MediaQuery& query, const QUuid& ruleID, bool option);
// Removes the rule or group with everything in it, then the groups left empty; a root left
// without nodes gets one new rule.
bool removeNode(MediaQuery& query, const QUuid& nodeID);
// Replaces the rule with the same identifier.
bool updateRule(MediaQuery& query, const QueryRule& rule);

// The rule with that identifier, or a new rule when it is gone.
QueryRule ruleOrNew(const MediaQuery& query, const QUuid& ruleID);
// The root holds exactly one node and it is a rule: that rule cannot be removed.
bool isSingleSeededState(const MediaQuery& query);

} // namespace Branwick::QueryEditing
