/*
 * Implements a busy flag that lives as a named child of the application state, is found by that
 * name or made on demand, and signals only real changes of its value.
 */
#include "screens/git_operation_flag.h"

#include "providers/app_state_provider.h"

namespace {
const char *const flagName = "gitOperationFlag";
}

GitOperationFlag::GitOperationFlag(QObject *parent) : QObject(parent)
{
    setObjectName(QLatin1String(flagName));
}

GitOperationFlag &GitOperationFlag::of(AppStateProvider &state)
{
    if (auto *flag = state.findChild<GitOperationFlag *>(QLatin1String(flagName), Qt::FindDirectChildrenOnly))
        return *flag;
    return *new GitOperationFlag(&state);
}

void GitOperationFlag::setRaised(bool raised)
{
    if (m_raised == raised)
        return;
    m_raised = raised;
    Q_EMIT changed(raised);
}

GitOperationFlag::Scope::Scope(GitOperationFlag &flag) : m_flag(&flag)
{
    flag.setRaised(true);
}

GitOperationFlag::Scope::~Scope()
{
    // Null once the state has taken the flag with it.
    if (m_flag)
        m_flag->setRaised(false);
}
