#pragma once

// Whether another thread of this process sleeps in the kernel (on a lock, a condition, a join),
// as /proc tells. A test that must act only once a thread waits, and cannot see the wait itself,
// waits for this instead of sleeping. Any thread.

#include <fstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

// The third field of the thread's stat line, after its parenthesised name, is 'S' while it sleeps.
inline bool threadIsAsleep(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}
