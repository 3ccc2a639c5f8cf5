#pragma once

// Shows QStrings as quoted text in test failures instead of their bytes. One definition for every
// test file, so that test files compiled together in one unit still see it once.

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
