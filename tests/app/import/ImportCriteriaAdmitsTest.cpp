/*
 * Checks ImportCriteria::admits one rule at a time from a table. Each row pairs an edit to default
 * criteria with an edit to one baseline JPEG, and states whether the file must then be admitted.
 * Both edits run before the single call to admits, so a row spells out just its departure from the
 * baseline. A size or date limit turns away a file whose value is unknown.
 */
#include "app/model/ImportCriteria.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Trovella;
using Branwick::Date;
using Branwick::MediaKind;
using Branwick::ScannedFile;

namespace {

// Both the baseline file's date and the limit in the date rows, so dateAtBound tests exact
// equality and dateBefore a file half a second too early.
constexpr double bound = 1.7e9;

struct AdmitCase {
    const char* label;
    std::function<void(ImportCriteria&)> rule;
    std::function<void(ScannedFile&)> file;
    bool admitted;
};

class Admits : public testing::TestWithParam<AdmitCase> { };

TEST_P(Admits, AppliesEachRule)
{
    ImportCriteria criteria;
    GetParam().rule(criteria);
    ScannedFile file;
    // No slash, so the file still passes when subfolders are off.
    file.relativePath = QStringLiteral("IMG_0001.JPG");
    file.name = QStringLiteral("IMG_0001.JPG");
    // Equal to the minimum in the size rows: 1000 passes because the limit is inclusive, 999 does
    // not.
    file.fileSize = 1000;
    file.modifiedAt = Date { bound };
    GetParam().file(file);
    EXPECT_EQ(criteria.admits(file), GetParam().admitted);
}

// Generic, so one object converts to either std::function type in AdmitCase.
auto none = [](auto&) {};

// An empty name fragment restricts nothing, whereas an empty set of kinds admits nothing. The
// labels become test names, so they must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, Admits,
    testing::Values(AdmitCase { "unrestricted", none, none, true },
        AdmitCase { "subfoldersOffRejectsAFolderPart", [](ImportCriteria& c) { c.includeSubfolders = false; },
            [](ScannedFile& f) { f.relativePath = "a/b.jpg"; }, false },
        AdmitCase {
            "subfoldersOffAdmitsTheFolderItself", [](ImportCriteria& c) { c.includeSubfolders = false; }, none, true },
        AdmitCase { "nameAnyCase", [](ImportCriteria& c) { c.nameContains = "img"; }, none, true },
        AdmitCase { "nameDecomposedFragment",
            [](ImportCriteria& c) { c.nameContains = QString::fromUtf8("e\u0301t\u00E9"); },
            [](ScannedFile& f) { f.name = QString::fromUtf8("\u00C9T\u00C9.jpg"); }, true },
        AdmitCase { "nameMissing", [](ImportCriteria& c) { c.nameContains = "dsc"; }, none, false },
        AdmitCase { "emptyNameFragment", [](ImportCriteria& c) { c.nameContains = ""; }, none, true },
        AdmitCase { "kindListed",
            [](ImportCriteria& c) {
                c.kinds = std::set { MediaKind::image, MediaKind::audio };
            },
            none, true },
        AdmitCase { "kindNotListed", [](ImportCriteria& c) { c.kinds = std::set { MediaKind::video }; }, none, false },
        AdmitCase { "noKinds", [](ImportCriteria& c) { c.kinds = std::set<MediaKind> {}; }, none, false },
        AdmitCase { "sizeAtMinimum", [](ImportCriteria& c) { c.minFileSize = 1000; }, none, true },
        AdmitCase { "sizeBelowMinimum", [](ImportCriteria& c) { c.minFileSize = 1000; },
            [](ScannedFile& f) { f.fileSize = 999; }, false },
        AdmitCase { "sizeUnknown", [](ImportCriteria& c) { c.minFileSize = 1000; },
            [](ScannedFile& f) { f.fileSize.reset(); }, false },
        AdmitCase { "dateAtBound", [](ImportCriteria& c) { c.modifiedAfter = Date { bound }; }, none, true },
        AdmitCase { "dateBefore", [](ImportCriteria& c) { c.modifiedAfter = Date { bound }; },
            [](ScannedFile& f) { f.modifiedAt = Date { bound - 0.5 }; }, false },
        AdmitCase { "dateUnknown", [](ImportCriteria& c) { c.modifiedAfter = Date { bound }; },
            [](ScannedFile& f) { f.modifiedAt.reset(); }, false }),
    [](const testing::TestParamInfo<AdmitCase>& info) { return std::string(info.param.label); });

} // namespace
