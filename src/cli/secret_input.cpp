/*
 * Reads a line from standard input, hiding it while it is typed at a terminal. A scoped guard
 * switches echo off before the prompt appears and puts the saved terminal mode back when readLine
 * returns, on whichever path; piped input gets neither the prompt nor a mode change.
 */
#include "cli/secret_input.h"

#include "cli/cli_output.h"

#include <iostream>
#include <optional>
#include <string>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Turns the terminal's echo off for its lifetime; does nothing when the input is not a terminal.
class EchoOff {
public:
    EchoOff()
    {
#ifdef Q_OS_WIN
        m_input = GetStdHandle(STD_INPUT_HANDLE);
        m_active = _isatty(0) && GetConsoleMode(m_input, &m_savedMode)
            && SetConsoleMode(m_input, m_savedMode & ~DWORD(ENABLE_ECHO_INPUT));
#else
        m_active = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &m_saved) == 0;
        if (m_active) {
            // Changes a copy, so m_saved keeps the mode the destructor must restore.
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff()
    {
        if (!m_active)
            return;
#ifdef Q_OS_WIN
        SetConsoleMode(m_input, m_savedMode);
#else
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
#endif
        CliOutput::err(QString()); // the typed line feed was not echoed
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
#ifdef Q_OS_WIN
    HANDLE m_input = nullptr;
    DWORD m_savedMode = 0;
#else
    termios m_saved{};
#endif
};

} // namespace

std::optional<QString> SecretInput::readLine(const QString &prompt)
{
    EchoOff echoOff;
    if (echoOff.active()) {
        const QByteArray bytes = prompt.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
    std::string line;
    // An empty line gives an empty string; only input that ends or fails with nothing read gives
    // nullopt. A last line without a line feed still counts.
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    // getline drops only the line feed, so a piped line that ends in CRLF would otherwise keep its
    // carriage return.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}
