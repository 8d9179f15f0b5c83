// argv.exe: prints the arguments it received as one JSON object in UTF-8:
//   {"commandLine": the raw line, "commandLineToArgvW": [...], "crt": [...]}
// "commandLineToArgvW" is the shell's split of GetCommandLineW(); "crt" is the C runtime's argv as
// wmain receives it. With ARGV_OUTPUT_FILE set, the object goes to that file instead of the
// standard output (the program then also serves as a stand-in that leaves a marker).
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t *text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

std::string jsonString(const wchar_t *text)
{
    static const char hex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (const char c : utf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            quoted += "\\u00";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 0xf];
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

std::string jsonArray(int count, wchar_t **words)
{
    std::string array = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            array += ',';
        array += jsonString(words[i]);
    }
    return array + ']';
}

bool writeAll(HANDLE handle, const std::string &bytes)
{
    DWORD written = 0;
    return handle != INVALID_HANDLE_VALUE && WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr)
        && written == bytes.size();
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const wchar_t *line = GetCommandLineW();
    int shellCount = 0;
    wchar_t **shellWords = CommandLineToArgvW(line, &shellCount);
    if (!shellWords)
        return 2;
    const std::string json = "{\"commandLine\":" + jsonString(line) + ",\"commandLineToArgvW\":"
        + jsonArray(shellCount, shellWords) + ",\"crt\":" + jsonArray(argc, argv) + "}\n";
    LocalFree(shellWords);

    wchar_t outputFile[32768];
    const DWORD length = GetEnvironmentVariableW(L"ARGV_OUTPUT_FILE", outputFile, 32768);
    if (length == 0 || length >= 32768)
        return writeAll(GetStdHandle(STD_OUTPUT_HANDLE), json) ? 0 : 3;
    const HANDLE file = CreateFileW(outputFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool written = writeAll(file, json);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return written ? 0 : 4;
}
