#pragma once

// The stored text form of a rule query (the query column of a smart album): compact UTF-8 JSON,
// one object per value, each tagged union as an object with a single member named after its case
// whose value holds the payload under "_0" (and "_1"), identifiers as upper-case UUID text, dates
// as seconds since 2001-01-01 00:00:00 UTC. Stateless; any thread.
//
// The text comes from a catalogue file and is not trusted: reading refuses what could not have
// been written (numbers that are not finite, integers out of range, groups nested deeper than
// maximumGroupDepth) instead of handing evaluation a query it could not answer.

#include "MediaQuery.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <stdexcept>

namespace Branwick {

class QueryJSONError : public std::runtime_error {
public:
    enum class Kind {
        notJSON, // not valid JSON text
        missingMember, // a required member is missing (or null)
        typeMismatch, // a member of the wrong JSON type, or a union object without exactly one case
        invalidValue, // an unknown operator, unit, orientation or kind, a bad UUID, a number out of range
        tooDeep, // groups nested beyond maximumGroupDepth
    };

    QueryJSONError(Kind kind, QString path, QString description);
    Kind kind() const { return m_kind; }
    // Where in the text: member names joined by dots, array positions in brackets ("root.nodes[0]").
    const QString& path() const { return m_path; }
    // For a union object without exactly one case: "Invalid number of keys found, expected one."
    const QString& description() const { return m_description; }

private:
    Kind m_kind;
    QString m_path;
    QString m_description;
};

namespace QueryJSON {
// Groups below the root that a stored query may nest.
inline constexpr int maximumGroupDepth = QueryGroup::maximumDepth;

// Throws QueryJSONError.
MediaQuery read(QByteArrayView text);
// None when read() would throw: an album whose query does not read has none.
std::optional<MediaQuery> tryRead(QByteArrayView text) noexcept;

// The compact text; none when the query holds a number that is not finite.
std::optional<QByteArray> write(const MediaQuery& query);
} // namespace QueryJSON

} // namespace Branwick
