#include "services/execution_process.h"

ExecutionProcess::ExecutionProcess(std::chrono::milliseconds inactivityCheckPeriod)
    : m_process(new QProcess), m_inactivityTimer(new QTimer)
{
    m_inactivityTimer->setInterval(inactivityCheckPeriod);
}

ExecutionProcess::~ExecutionProcess()
{
    // The last owner may let go while the process's own signal is being delivered, so both
    // objects are deleted from the event loop, not here.
    m_inactivityTimer->stop();
    m_inactivityTimer->deleteLater();
    if (m_process->state() == QProcess::NotRunning) {
        m_process->deleteLater();
        return;
    }
    // QProcess's destructor would kill the script and block until it ended.
    QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
}

void ExecutionProcess::dispose()
{
    m_inactivityTimer->stop();
}

