// Every test program ends every process that its tests started, also when a test crashes or the
// program is killed. Before main() the program splits in two: the child runs the tests, and the
// parent stays behind as their "subreaper", the process that inherits everything the tests leave
// without a parent (servers that a script started in their own session, programs started
// detached, the children of a crashed test). Once the tests have ended, in whatever way, the
// parent kills what is left and ends as the tests ended. If the parent itself is killed, the tests
// die with it.
//
// SENDALUZ_TEST_NO_GUARD=1 turns this off, for a debugger, or for a test's child program whose
// detached processes must outlive it.
//
// Linked into every test program as an object file (see tests/CMakeLists.txt), never into the
// application. Linux only: it relies on the subreaper of prctl.

#ifdef __linux__

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t testsPid = 0;

void forwardToTests(int signal)
{
    if (testsPid > 0)
        ::kill(testsPid, signal);
}

// The processes whose parent is `parent`, read from /proc.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return children;
    while (const dirent *entry = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE *file = std::fopen(path, "re");
        if (!file)
            continue;
        char line[1024];
        const size_t size = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[size] = '\0';
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const char *afterName = std::strrchr(line, ')');
        char state = 0;
        long parentPid = 0;
        if (afterName && std::sscanf(afterName + 1, " %c %ld", &state, &parentPid) == 2 && parentPid == parent)
            children.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return children;
}

// Kills every process left to this one, and what those started, until none is left.
void killLeftovers()
{
    for (;;) {
        for (const pid_t child : childrenOf(::getpid()))
            ::kill(child, SIGKILL);
        if (::waitpid(-1, nullptr, 0) < 0 && errno == ECHILD)
            return;
    }
}

[[noreturn]] void guardTests(pid_t tests)
{
    testsPid = tests;
    // Ctrl+C in a terminal reaches both processes; a signal sent to this one alone is passed on.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, forwardToTests);

    int status = 0;
    for (;;) {
        // Processes left to this one are reaped as they end, so that nobody waits on a zombie.
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended == tests)
            break;
        if (ended < 0 && errno != EINTR) {
            status = 0;
            break;
        }
    }
    killLeftovers();
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        ::kill(::getpid(), signal);
        std::_Exit(128 + signal);
    }
    std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

struct ChildProcessGuard {
    ChildProcessGuard()
    {
        const char *off = std::getenv("SENDALUZ_TEST_NO_GUARD");
        if ((off && *off && std::strcmp(off, "0") != 0) || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            return;
        const pid_t guard = ::getpid();
        const pid_t tests = ::fork();
        if (tests < 0) {
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
            return;
        }
        if (tests > 0)
            guardTests(tests);
        // The tests end when the guard does, even when it was killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != guard)
            std::_Exit(1);
    }
};

const ChildProcessGuard guard;

} // namespace

#endif // __linux__
