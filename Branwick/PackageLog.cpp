/*
 * Hands out Qt logging categories by short name from one process-wide map behind a mutex. The
 * first request for a name joins it to subsystem() and stores the category on the heap; later
 * requests return that same object, as entries are never removed.
 */
#include "PackageLog.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Branwick::PackageLog {

namespace {

// QLoggingCategory keeps the pointer to its name, so the name lives beside it.
struct NamedCategory {
    explicit NamedCategory(QByteArray fullName)
        : name(std::move(fullName))
        , category(name.constData())
    {
    }
    // Must stay declared before category: members are initialised in declaration order, and
    // category takes its pointer from name.
    QByteArray name;
    QLoggingCategory category;
};

} // namespace

QString subsystem()
{
    const QString application = QCoreApplication::applicationName();
    const QString domain = QCoreApplication::organizationDomain();
    if (application.isEmpty() || domain.isEmpty())
        return QStringLiteral("fr.korrin.Branwick");
    // Empty parts are dropped: "a..b" with application "X" gives "b.a.X".
    QStringList parts = domain.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    std::reverse(parts.begin(), parts.end());
    parts.append(application);
    return parts.join(QLatin1Char('.'));
}

const QLoggingCategory& category(const char* name)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<NamedCategory>> categories;
    const std::lock_guard lock(mutex);
    auto& entry = categories[name];
    if (!entry)
        entry = std::make_unique<NamedCategory>((subsystem() + QLatin1Char('.') + QLatin1String(name)).toUtf8());
    return entry->category;
}

} // namespace Branwick::PackageLog
