#pragma once

#include "providers/app_state_provider.h"
#include "workspace_fixture.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// An application state over a real automation workspace, for running scripts from the window:
// the runner has test time values (a stop kills after 100 ms, a run may last a minute unless a
// test of the time limit says otherwise), credentials stay in memory, preferences in a temporary
// folder, and the release repository is unreachable.
class ExecutionTestBed {
public:
    explicit ExecutionTestBed(bool repositoryCloned = true,
                              std::chrono::milliseconds timeLimit = std::chrono::minutes(30));
    ~ExecutionTestBed();

    AppStateProvider &state() { return *m_state; }
    const WorkspaceFixture &workspace() const { return m_workspace; }

    // A compiled script that prints `lines` numbered lines, stores one screenshot and ends.
    void writeQuickScript(const QString &name, int lines = 3) const;
    // A compiled script that prints "listo" and then runs until it is stopped.
    void writeWaitingScript(const QString &name) const;
    // A new execution of `scriptName` with the current configuration; fails the test when refused.
    QString addExecution(const QString &scriptName);

private:
    WorkspaceFixture m_workspace;
    QTemporaryDir m_settingsFolder;
    std::unique_ptr<AppStateProvider> m_state;
};
