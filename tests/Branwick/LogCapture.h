#pragma once

// Records the messages logged while it lives, for tests that check log lines. Any thread may log;
// one capture at a time.

#include <QString>
#include <QtGlobal>

#include <mutex>
#include <vector>

class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type = QtDebugMsg;
        QString message;
        bool operator==(const Line&) const = default;
    };

    LogCapture() { s_previous = qInstallMessageHandler(&LogCapture::record); }
    ~LogCapture()
    {
        qInstallMessageHandler(s_previous);
        const std::lock_guard lock(s_mutex);
        s_lines.clear();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The lines of categories whose names end with suffix (".regen"), in logging order.
    std::vector<Line> lines(const QString& suffix) const
    {
        const std::lock_guard lock(s_mutex);
        std::vector<Line> matching;
        for (const Line& line : s_lines) {
            if (line.category.endsWith(suffix))
                matching.push_back(line);
        }
        return matching;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const std::lock_guard lock(s_mutex);
        s_lines.push_back({ QString::fromUtf8(context.category ? context.category : ""), type, message });
    }

    static inline std::mutex s_mutex;
    static inline std::vector<Line> s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
