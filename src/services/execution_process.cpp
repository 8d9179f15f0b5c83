#include "services/execution_process.h"

#include "platform/script_process.h"

ExecutionProcess::ExecutionProcess(std::chrono::milliseconds inactivityCheckPeriod) : m_inactivityTimer(new QTimer)
{
    m_inactivityTimer->setInterval(inactivityCheckPeriod);
}

ExecutionProcess::~ExecutionProcess()
{
    // The last owner may let go while a signal of these objects is being delivered, so they are
    // deleted from the event loop, not here.
    m_inactivityTimer->stop();
    m_inactivityTimer->deleteLater();
    if (m_process) {
        m_process->endNow();
        m_process->deleteLater();
    }
}

void ExecutionProcess::attach(ScriptProcess *process)
{
    m_process = process;
}

void ExecutionProcess::requestStop()
{
    dispose();
    m_stopRequested = true;
    if (m_process)
        m_process->stop();
}

void ExecutionProcess::endNow()
{
    dispose();
    if (m_process)
        m_process->endNow();
}

void ExecutionProcess::dispose()
{
    m_inactivityTimer->stop();
}
