#include "cli/interrupt_watcher.h"

#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
InterruptWatcher *s_watcher = nullptr;

// Runs on a thread of its own that the console starts: hand the event over to the loop's thread.
BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (s_watcher)
        QMetaObject::invokeMethod(s_watcher, "interrupted", Qt::QueuedConnection);
    return TRUE;
}
#else
// A signal handler may only do async-signal-safe work: it writes one byte into a pipe whose other
// end the event loop watches.
int s_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(s_pipe[1], &byte, 1);
}

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A handler, not SIG_IGN: an ignored signal would stay ignored in every program started from here.
void onBrokenPipe(int) {}
#endif

} // namespace

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent)
{
#ifdef Q_OS_WIN
    s_watcher = this;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    if (::pipe(s_pipe) != 0)
        return;
    ::fcntl(s_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(s_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InterruptWatcher::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : endingSignals)
        ::sigaction(signalNumber, &action, nullptr);
    action.sa_handler = onBrokenPipe;
    ::sigaction(SIGPIPE, &action, nullptr);
#endif
}

InterruptWatcher::~InterruptWatcher()
{
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    s_watcher = nullptr;
#else
    if (s_pipe[0] < 0)
        return;
    for (const int signalNumber : endingSignals)
        ::signal(signalNumber, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    delete m_notifier;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
#endif
}

void InterruptWatcher::drain()
{
#ifndef Q_OS_WIN
    char bytes[16];
    bool any = false;
    while (::read(s_pipe[0], bytes, sizeof bytes) > 0)
        any = true;
    if (any)
        Q_EMIT interrupted();
#endif
}
