#pragma once

// Fakes for the seams of the source parts: bookmarks that resolve as a test says, a folder panel
// that answers from a script, and a clock moved by hand.

#include "app/session/BookmarkService.h"
#include "app/session/FolderPicker.h"
#include "app/session/SessionClock.h"

#include <QFileInfo>
#include <QSet>

#include <deque>
#include <map>
#include <memory>
#include <vector>

// A bookmark is "bookmark:" and the path; answers override what a blob resolves to.
class ScriptedBookmarks : public Trovella::BookmarkService {
public:
    static QByteArray blob(const QString& path) { return QByteArray("bookmark:") + path.toUtf8(); }
    std::optional<QByteArray> createBookmark(const QString& path) override
    {
        created.push_back(path);
        if (uncreatable.contains(path))
            return std::nullopt;
        return blob(path);
    }
    std::optional<Resolved> resolve(const QByteArray& bookmark) override
    {
        if (const auto answer = answers.find(bookmark); answer != answers.end())
            return answer->second;
        if (!bookmark.startsWith("bookmark:"))
            return std::nullopt;
        return Resolved { QString::fromUtf8(bookmark.mid(9)), false };
    }
    bool startAccess(const QString& path) override
    {
        if (refused.contains(path) || !QFileInfo::exists(path))
            return false;
        ++open[path];
        return true;
    }
    void stopAccess(const QString& path) override
    {
        if (open[path] > 0)
            --open[path];
    }
    int openCount() const
    {
        int count = 0;
        for (const auto& [path, n] : open)
            count += n;
        return count;
    }

    std::map<QByteArray, std::optional<Resolved>> answers;
    QSet<QString> refused;
    QSet<QString> uncreatable;
    std::map<QString, int> open;
    std::vector<QString> created;
};

class ScriptedFolderPicker : public Trovella::FolderPicker {
public:
    std::optional<QString> chooseFolder(const Trovella::FolderPanel& panel) override
    {
        asked.push_back(panel);
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<QString>> answers;
    std::vector<Trovella::FolderPanel> asked;
};

// Wall time and alarms move only when the test says.
class ManualClock : public Trovella::SessionClock {
public:
    Branwick::Date now() const override { return m_now; }
    std::unique_ptr<Alarm> after(std::chrono::milliseconds delay, std::function<void()> ring) override
    {
        auto alive = std::make_shared<bool>(true);
        m_alarms.push_back({ m_elapsed + double(delay.count()) / 1000.0, std::move(ring), alive });
        return std::make_unique<Handle>(alive);
    }
    // Moves both clocks on and rings the alarms that came due, in the order they were set.
    void advance(double seconds)
    {
        m_now.secondsSince1970 += seconds;
        m_elapsed += seconds;
        std::vector<Pending> due;
        std::erase_if(m_alarms, [&](Pending& alarm) {
            if (!*alarm.alive)
                return true;
            if (alarm.due > m_elapsed)
                return false;
            due.push_back(std::move(alarm));
            return true;
        });
        for (Pending& alarm : due) {
            if (*alarm.alive)
                alarm.ring();
        }
    }
    // Alarms set and not yet rung nor cancelled, with the seconds left until each.
    std::vector<double> pendingAlarms() const
    {
        std::vector<double> left;
        for (const Pending& alarm : m_alarms) {
            if (*alarm.alive)
                left.push_back(alarm.due - m_elapsed);
        }
        return left;
    }

private:
    struct Handle : Alarm {
        explicit Handle(std::shared_ptr<bool> alive)
            : alive(std::move(alive))
        {
        }
        ~Handle() override { *alive = false; }
        std::shared_ptr<bool> alive;
    };
    struct Pending {
        double due = 0;
        std::function<void()> ring;
        std::shared_ptr<bool> alive;
    };
    Branwick::Date m_now { 1700000000 };
    double m_elapsed = 0;
    std::vector<Pending> m_alarms;
};
