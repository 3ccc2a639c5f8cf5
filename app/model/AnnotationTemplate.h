#pragma once

// A named set of annotations and terms that the user applies to items; kept as a JSON list in the
// preference "annotationTemplates". A plain value identified by its name.

#include "AnnotationField.h"
#include "ItemAnnotations.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <map>
#include <vector>

namespace Trovella {

struct AnnotationTemplate {
    QString name;
    ItemAnnotations annotations;
    std::map<TermField, QSet<QString>> terms;
    bool fillEmptyOnly = false;

    bool operator==(const AnnotationTemplate&) const = default;

    // A JSON array of templates; `terms` is a flat array alternating field raw value and string array.
    static QByteArray encodeList(const std::vector<AnnotationTemplate>& templates);
    // Empty for an empty buffer and for any decoding failure (one bad template spoils the list).
    static std::vector<AnnotationTemplate> decodeList(const QByteArray& json);
};

} // namespace Trovella
