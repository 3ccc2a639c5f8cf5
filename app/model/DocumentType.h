#pragma once

// The catalogue document: a folder package "NAME.trovella" holding "catalog.sqlite". The type
// identifier names it where other programs need a type (the desktop entry, the MIME package).

namespace Trovella::DocumentType {

inline constexpr const char* catalogueTypeIdentifier = "fr.korrin.trovella";
inline constexpr const char* catalogueMimeType = "application/x-trovella-catalogue";
inline constexpr const char* catalogueExtension = "trovella";
inline constexpr const char* databaseFileName = "catalog.sqlite";

} // namespace Trovella::DocumentType
