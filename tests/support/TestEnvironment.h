#pragma once

// What every test executable does before its first test: it says it runs tests and keeps away from
// the real home folder, preferences, runtime folder and time zone.

#include <QTemporaryDir>

#include <memory>

// Returns the temporary home folder, which must outlive the tests.
std::unique_ptr<QTemporaryDir> prepareTestEnvironment();
