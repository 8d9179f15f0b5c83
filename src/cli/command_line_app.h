#pragma once

#include <QStringList>

// The headless side of sendaluz-bot: one command, run on a QCoreApplication without a display,
// results on standard output, diagnostics and errors on standard error. Exit codes: 0 success,
// 1 when what ran failed, 2 when the command line was not understood (with the usage text).
class CommandLineApp {
public:
    // Whether these arguments (the program name left out) ask for the command line rather than
    // the desktop application: a command word or a long option. Qt's own single-dash options
    // (-platform, -style, …) still start the desktop application.
    static bool wantsCommandLine(const QStringList &arguments);

    static int run(int argc, char *argv[]);
    static QString usageText();
};
