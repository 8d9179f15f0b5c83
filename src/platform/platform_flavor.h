#pragma once

// Q_OS_WIN comes from here: without it, a file that includes this header first would take Windows
// for Unix.
#include <QtGlobal>

// The two families of systems whose paths, command lines and tools differ. Pure functions take
// the flavour as an argument so that the Windows forms are tested on any system.
enum class PlatformFlavor { windows, unix };

constexpr PlatformFlavor currentPlatformFlavor()
{
#ifdef Q_OS_WIN
    return PlatformFlavor::windows;
#else
    return PlatformFlavor::unix;
#endif
}

// The separator of the paths that the program builds: a backslash on Windows, "/" elsewhere.
constexpr char16_t pathSeparator(PlatformFlavor flavor = currentPlatformFlavor())
{
    return flavor == PlatformFlavor::windows ? u'\\' : u'/';
}
