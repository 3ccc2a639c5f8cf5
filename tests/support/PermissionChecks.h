#pragma once

// Makes file permissions bind the superuser too, so that a test run as root can make a folder or
// a file unreadable with chmod. While one is held, the calling thread lacks the two capabilities
// that let root read past permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH); threads it starts
// meanwhile inherit that, so work it hands to a new thread sees the permissions a user would.
// Capabilities belong to each thread: threads already running keep theirs. For anyone else than
// root it does nothing. One thread: create and destroy it on the same one.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

class PermissionChecks {
public:
    PermissionChecks()
    {
        if (geteuid() != 0)
            return;
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        if (syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = { m_saved[0], m_saved[1] };
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = syscall(SYS_capset, &header, lowered) == 0;
    }
    ~PermissionChecks()
    {
        if (!m_lowered)
            return;
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        syscall(SYS_capset, &header, m_saved);
    }
    PermissionChecks(const PermissionChecks&) = delete;
    PermissionChecks& operator=(const PermissionChecks&) = delete;

    // Takes every permission from path; true when this thread can then no longer read it (false
    // where nothing makes permissions bind, which a test skips on).
    static bool makeUnreadable(const QString& path)
    {
        // Opened, not asked with access(), which lends root back its capabilities.
        const QByteArray name = QFile::encodeName(path);
        if (chmod(name.constData(), 0) != 0)
            return false;
        const int descriptor = open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return true;
        close(descriptor);
        return false;
    }
    // Gives the owner its permissions back, so the temporary folder can be removed.
    static void makeReadable(const QString& path, bool folder)
    {
        chmod(QFile::encodeName(path).constData(), folder ? 0700 : 0600);
    }

private:
    __user_cap_data_struct m_saved[2] {};
    bool m_lowered = false;
};
