// Wine hands no QT_* variable of the Linux environment to a Windows program, so the runner of the
// Windows tests (tests/wine/run-windows-test) passes each as SENDALUZ_TEST_QT_*; before main, the
// test program gives each its own name again (the platform plugin, the logging rules).
//
// Linked into every test program as an object file (see tests/CMakeLists.txt). Windows only.

#ifdef _WIN32

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

namespace {

struct QtVariablesUnderWine {
    QtVariablesUnderWine()
    {
        const std::wstring passedPrefix = L"SENDALUZ_TEST_";
        std::vector<std::pair<std::wstring, std::wstring>> variables;
        wchar_t *block = GetEnvironmentStringsW();
        if (!block)
            return;
        for (const wchar_t *entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text(entry);
            const std::wstring::size_type equals = text.find(L'=', 1);
            if (equals == std::wstring::npos || text.rfind(passedPrefix + L"QT_", 0) != 0)
                continue;
            variables.emplace_back(text.substr(passedPrefix.size(), equals - passedPrefix.size()), text.substr(equals + 1));
        }
        FreeEnvironmentStringsW(block);
        for (const auto &[name, value] : variables)
            _wputenv_s(name.c_str(), value.c_str());
    }
};

const QtVariablesUnderWine copied;

} // namespace

#endif // _WIN32
