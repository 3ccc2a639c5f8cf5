#pragma once

// The annotation and term fields, and the vocabulary fields made of both.

#include <QString>

#include <array>
#include <optional>

namespace Trovella {

// The six free-text annotation fields that keep a vocabulary.
enum class AnnotationField { event, creator, copyright, location, city, country };

inline constexpr std::array<AnnotationField, 6> allAnnotationFields { AnnotationField::event,
    AnnotationField::creator, AnnotationField::copyright, AnnotationField::location, AnnotationField::city,
    AnnotationField::country };

QString title(AnnotationField field);

// The multi-valued term fields; raw values "keywords", "people", "categories" are stored in item_terms.field.
enum class TermField { keywords, people, categories };

inline constexpr std::array<TermField, 3> allTermFields { TermField::keywords, TermField::people,
    TermField::categories };

QString rawValue(TermField field);
std::optional<TermField> termFieldFromRaw(const QString& raw);
QString title(TermField field); // plural
QString singularTitle(TermField field);

// One field whose values form a vocabulary: a term field or an annotation field.
struct VocabularyField {
    enum class Kind { term, annotation };
    Kind kind = Kind::term;
    TermField term = TermField::keywords; // for term
    AnnotationField annotation = AnnotationField::event; // for annotation

    static VocabularyField of(TermField field) { return { Kind::term, field, AnnotationField::event }; }
    static VocabularyField of(AnnotationField field) { return { Kind::annotation, TermField::keywords, field }; }
    static std::array<VocabularyField, 9> allCases();

    QString title() const;
    QString singularTitle() const;
    // "Annotation." + plural title; also the field's key in rule queries.
    QString identity() const;

    bool operator==(const VocabularyField& other) const;
};

size_t qHash(const VocabularyField& field, size_t seed = 0);

} // namespace Trovella
