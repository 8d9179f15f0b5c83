/*
 * Reads Linux's /proc as text, to take a snapshot of the processes and to search the starting
 * environment of one of them. Nothing is kept between calls, so each call reads the system afresh.
 * Processes may end during a scan: one whose file cannot be opened or read is left out of the
 * list, or answers false, and no error is raised.
 */
#include "platform/process_table.h"

#ifdef Q_OS_LINUX
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

std::vector<ProcessTable::Entry> ProcessTable::list()
{
    std::vector<Entry> entries;
#ifdef Q_OS_LINUX
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return entries;
    while (const dirent *entry = ::readdir(proc)) {
        // Process directories are named by number, without a leading zero; entries such as "self"
        // are passed over.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[sizeof entry->d_name + 16];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        char text[1024];
        const ssize_t size = ::read(file, text, sizeof text - 1);
        ::close(file);
        if (size <= 0)
            continue;
        text[size] = '\0';
        // "pid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
        // stime cutime cstime priority nice threads itrealvalue starttime ...": the name may hold
        // blanks and brackets.
        const char *end = std::strrchr(text, ')');
        Entry process;
        process.pid = std::atoll(entry->d_name);
        int parent = 0, group = 0, session = 0;
        unsigned long long startTime = 0;
        // Starred fields are skipped uncounted, so 5 means that all the stored ones were read.
        // From the last bracket, "7 (a) b) S 1 7 7" gives state S, parent 1, group 7 and session
        // 7, but no start time: 4 fields, so it is dropped.
        if (end
            && std::sscanf(end + 1,
                           " %c %d %d %d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                           &process.state, &parent, &group, &session, &startTime)
                == 5) {
            process.parent = parent;
            process.group = group;
            process.session = session;
            process.startTime = startTime;
            entries.push_back(process);
        }
    }
    ::closedir(proc);
#endif
    return entries;
}

bool ProcessTable::environmentHolds(qint64 pid, const QByteArray &entry)
{
#ifdef Q_OS_LINUX
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/environ", static_cast<long long>(pid));
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    // The entries are separated by NUL bytes; a large environment is read in pieces, keeping
    // the unfinished entry of each piece for the next.
    QByteArray pending;
    char buffer[16384];
    bool found = false;
    for (;;) {
        const ssize_t size = ::read(file, buffer, sizeof buffer);
        if (size <= 0)
            break;
        pending.append(buffer, size);
        qsizetype start = 0;
        for (qsizetype end = pending.indexOf('\0'); end >= 0; end = pending.indexOf('\0', start)) {
            // Whole entries are compared: "A=1" does not match "A=12".
            if (QByteArrayView(pending).sliced(start, end - start) == entry) {
                found = true;
                break;
            }
            start = end + 1;
        }
        if (found)
            break;
        // After "A=1", NUL, "B=", start is 4: "B=" stays for the next piece to complete.
        pending.remove(0, start);
    }
    ::close(file);
    // A last entry without a NUL behind it is still in pending.
    return found || pending == entry;
#else
    Q_UNUSED(pid);
    Q_UNUSED(entry);
    return false;
#endif
}
