// The library's log categories take the application's identity.

#include "Branwick/PackageLog.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace Branwick;

namespace {

TEST(PackageLog, SubsystemFollowsTheApplication)
{
    // Both names are global to the process, so they are kept here and put back at the end for the
    // tests that follow.
    const QString application = QCoreApplication::applicationName();
    const QString domain = QCoreApplication::organizationDomain();
    // The domain is reversed and the application's name appended: korrin.fr with Trovella gives
    // fr.korrin.Trovella. Without a domain the library's own identity is expected, even though the
    // application has a name.
    const struct {
        const char* application;
        const char* domain;
        const char* subsystem;
    } cases[] = {
        { "Trovella", "korrin.fr", "fr.korrin.Trovella" },
        { "Trovella", "", "fr.korrin.Branwick" },
    };
    for (const auto& c : cases) {
        QCoreApplication::setApplicationName(QString::fromUtf8(c.application));
        QCoreApplication::setOrganizationDomain(QString::fromUtf8(c.domain));
        EXPECT_EQ(PackageLog::subsystem().toStdString(), c.subsystem) << c.application << " " << c.domain;
    }
    QCoreApplication::setApplicationName(application);
    QCoreApplication::setOrganizationDomain(domain);
}

} // namespace
