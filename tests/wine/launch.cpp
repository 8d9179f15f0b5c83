// launch.exe FILE: reads command lines from FILE (UTF-8, taken as they are, separated by NUL
// characters), starts each in turn with CreateProcessW as the program would and waits for it; exits
// with the first non-zero exit code, or 0. The children share this program's standard handles.
// Exit codes of its own: 120 usage, 121 unreadable file, 122 not UTF-8, 123 a start failed (the
// reason goes to the standard error). Many lines in one run spare Wine a start for each.
#include <windows.h>

#include <string>

namespace {

void report(const char *what)
{
    char text[160];
    const int length = wsprintfA(text, "launch: %s (error %lu)\r\n", what, GetLastError());
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(length), &written, nullptr);
}

bool readFile(const wchar_t *path, std::string &bytes)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[4096];
    DWORD count = 0;
    bool ok = true;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &count, nullptr)) && count > 0)
        bytes.append(buffer, count);
    CloseHandle(file);
    return ok;
}

int run(std::wstring &line)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        report("CreateProcessW failed");
        return 123;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(exitCode);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        report("usage: launch.exe FILE");
        return 120;
    }
    std::string bytes;
    if (!readFile(argv[1], bytes)) {
        report("cannot read the command line file");
        return 121;
    }
    std::wstring text(bytes.size() + 1, L'\0');
    const int length = bytes.empty() ? 0
        : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), text.data(), int(text.size()));
    if (!bytes.empty() && length == 0) {
        report("the command lines are not UTF-8");
        return 122;
    }
    text.resize(length);

    int firstFailure = 0;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(L'\0', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        start = end + 1;
        const int exitCode = run(line);
        if (exitCode == 123)
            return 123;
        if (firstFailure == 0)
            firstFailure = exitCode;
    }
    return firstFailure;
}
