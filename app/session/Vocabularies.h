#pragma once

// The vocabularies of the nine free-text fields (keywords, people, categories and the six text
// annotations): each field's distinct values over the catalogue's items, in the vocabulary order
// (the user's locale with letter case ignored, then plain order), built on the first request and
// kept until the annotations or terms change. They feed the completions of the annotation editors,
// of the rule editor and of the search field, and the vocabulary editor with its counts.
//
// Also the vocabulary editor's commands: renaming a value everywhere (merging it into a value
// other items carry), in smart-album rules, the advanced search and the facet filter, and deleting
// it from every item, each as one undo step holding the steps of its parts.
//
// Thread affinity: GUI thread only. Owner: the catalogue session.

#include "DisplayList.h"
#include "ItemEditContext.h"

#include "app/model/Album.h"
#include "app/model/AnnotationField.h"

#include "Branwick/MediaQuery.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Trovella {

class AlbumTree;
class AnnotationEdits;
class SmartAlbums;

class Vocabularies : public QObject {
    Q_OBJECT

public:
    // One completion of the search field.
    struct Suggestion {
        QString value;
        QString fieldTitle; // the field's plural title
        // The field title, U+0001, the value.
        QString id() const { return fieldTitle + QChar(0x0001) + value; }
        bool operator==(const Suggestion&) const = default;
    };
    // A value of a field and the number of items carrying it.
    struct Entry {
        QString value;
        int count = 0;
        bool operator==(const Entry&) const = default;
    };
    // The smart albums, as the rename rewrites their rules: their list, a change of one album's
    // rules (in memory, then stored), and a new evaluation of every smart album.
    // An album's rules before a rename changed them, by album id.
    using SmartAlbumRecord
        = std::map<std::int64_t, std::pair<std::optional<QString>, std::optional<Branwick::MediaQuery>>>;

    // Renames reach the rules of smart albums through albums and are re-evaluated by smartAlbums.
    Vocabularies(ItemEditContext context, AnnotationEdits& edits, AlbumTree& albums, SmartAlbums& smartAlbums,
        QObject* parent = nullptr);

    // --- Vocabularies and suggestions ---
    const QStringList& termVocabulary(TermField field);
    const QStringList& annotationVocabulary(AnnotationField field);
    const QStringList& vocabulary(VocabularyField field);
    // The vocabulary behind a rule's metadata key ("Annotation.Keywords" …); empty for other keys.
    QStringList vocabularySuggestions(const QString& key);
    // Values of every field that contain the trimmed text (two characters at least), letter case
    // ignored, but are not it; in field order, each value once per field, at most limit.
    std::vector<Suggestion> searchSuggestions(const QString& text, int limit);
    // Forgets the built vocabularies; they are built again on the next request.
    void clearVocabularyCaches();

    // --- The vocabulary editor's commands ---
    // The field's values with the number of items carrying each, in the vocabulary order; kept
    // until the annotations or terms change.
    std::vector<Entry> vocabularyEntries(VocabularyField field) const;
    // Renames the value everywhere (merging it into newValue where items carry both) as one undo
    // step. Nothing while locked, for a blank new value, or for one equal to the old.
    void renameVocabularyValue(VocabularyField field, const QString& oldValue, const QString& newValue);
    // Removes the value from every item and from the facet filter, as one undo step; smart-album
    // and advanced-search rules keep naming it. Nothing while locked.
    void deleteVocabularyValueEverywhere(VocabularyField field, const QString& value);

    // --- Their steps ---
    void replaceVocabularyValueOnItems(
        const QString& oldValue, const std::optional<QString>& newValue, VocabularyField field);
    void replaceVocabularyValueInSmartAlbums(VocabularyField field, const QString& oldValue, const QString& newValue);
    void replaceVocabularyValueInSearch(
        VocabularyField field, const QString& oldValue, const std::optional<QString>& newValue);
    void restoreSmartAlbumQueries(const SmartAlbumRecord& record);
    void rewriteSearchVocabularyValue(VocabularyField field, const QString& from, const QString& to);

private:
    // The smart albums whose rules read annotations are evaluated again.
    void refreshSmartMembership();
    // Registered first and last in a step that rewrites items, smart albums and the search together:
    // its undo and redo then run as one display rebuild, as the step did, so no half-undone state
    // (items back under the old value while a smart album's rule still names the new one) reaches
    // the display and drops the selection.
    void registerStepBatchEnd();
    void registerStepBatchStart();

    ItemEditContext m_context;
    AnnotationEdits& m_edits;
    AlbumTree& m_albums;
    SmartAlbums& m_smartAlbums;
    std::map<TermField, QStringList> m_termVocabularyCache;
    std::map<AnnotationField, QStringList> m_annotationVocabularyCache;
    // The counts of the vocabulary editor, by field identity; emptied with the vocabularies.
    mutable std::map<QString, std::vector<Entry>> m_entryCache;
    std::unique_ptr<DisplayList::RebuildBatch> m_stepBatch; // while an undo or redo of a step runs
};

} // namespace Trovella
