#pragma once

#include <QCoreApplication>
#include <QTest>

// Tests of the real credential store need a Secret Service on a D-Bus session. The test program
// runs itself a second time under dbus-run-session, with gnome-keyring started and unlocked from
// its standard input, in a home folder of its own, so no keyring or settings of the machine are
// touched; every child process inherits that session. On Windows the store is the Credential
// Manager, used under Wine only, where it belongs to the test prefix.
namespace TestSupport {

// Set in the environment of the second run: "ok", or why no Secret Service could start.
inline constexpr const char *keyringSessionVariable = "SENDALUZ_KEYRING_SESSION";

// The exit code of the second run, or -1 (with the reason in keyringSessionVariable) when it
// could not be made; the caller then runs its tests here and skips what needs the store.
int runUnderPrivateKeyring(int argc, char **argv);

// The main function of such a test program: the tests of TestClass run inside the private
// session, or here (skipping what needs the store) when it could not be made. Widget tests pass
// QApplication as Application.
template <typename TestClass, typename Application = QCoreApplication>
int runTestsWithPrivateKeyring(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(keyringSessionVariable)) {
        const int exitCode = runUnderPrivateKeyring(argc, argv);
        if (exitCode >= 0)
            return exitCode;
    }
    Application application(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace TestSupport
