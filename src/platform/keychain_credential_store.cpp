#include "platform/keychain_credential_store.h"

#include "platform/errors.h"

#include <QMetaObject>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace {

// Jobs are owned here rather than deleting themselves: the coroutine resumes through a queued
// call after `finished`, and must still find the job to read its result.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};
template <typename Job>
using JobPointer = std::unique_ptr<Job, DeleteLater>;

template <typename Job>
JobPointer<Job> makeJob(const QString &serviceName, const QString &key)
{
    JobPointer<Job> job(new Job(serviceName));
    job->setAutoDelete(false);
    job->setKey(key);
    return job;
}

// Some back ends finish inside start(); starting through the event loop lets the wait for
// `finished` be in place first.
[[nodiscard]] QCoro::Task<void> runJob(QKeychain::Job *job)
{
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await qCoro(job, &QKeychain::Job::finished);
}

PlatformError storeError(const QString &what, const QString &key, const QKeychain::Job &job)
{
    return PlatformError(QStringLiteral("%1 '%2' en el almacén seguro: %3").arg(what, key, job.errorString()));
}

} // namespace

QString KeychainCredentialStore::applicationServiceName()
{
    return QStringLiteral("Sendaluz Bot QA");
}

KeychainCredentialStore::KeychainCredentialStore(QString serviceName) : m_serviceName(std::move(serviceName)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_serviceName, key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw storeError(QStringLiteral("No se pudo leer"), key, *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainCredentialStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(m_serviceName, key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw storeError(QStringLiteral("No se pudo guardar"), key, *job);
}

QCoro::Task<void> KeychainCredentialStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_serviceName, key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw storeError(QStringLiteral("No se pudo borrar"), key, *job);
}
