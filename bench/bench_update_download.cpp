// Downloading and verifying a 200 MB update package from a loopback HTTPS server, against curl
// saving the same package and sha256sum hashing it, measured in the same run.
//
// The package is 200 MB of random bytes with its true size and SHA-256, but no ZIP archive: the
// service streams it to disk while hashing, checks size and digest, and then stops at the archive
// decoder (which reads only the end of the file). The timed part is therefore exactly download +
// verification through the service's real code.
#include "https_test_server.h"
#include "measurements.h"
#include "services/update_service.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr qint64 packageSize = 200LL * 1024 * 1024;
constexpr int repetitions = 5;
constexpr double goal = 1.3;

// The server answers from its own thread, so that serving does not share the client's event loop.
class ServerThread : public QThread {
public:
    explicit ServerThread(QString packagePath) : m_packagePath(std::move(packagePath)) {}

    QString waitForUrl()
    {
        QMutexLocker lock(&m_mutex);
        while (m_url.isEmpty())
            m_ready.wait(&m_mutex);
        return m_url;
    }

protected:
    void run() override
    {
        HttpsTestServer server;
        server.setRoute(QStringLiteral("/package"), HttpsTestServer::Response::file(m_packagePath));
        {
            QMutexLocker lock(&m_mutex);
            m_url = server.urlFor(QStringLiteral("/package"));
        }
        m_ready.wakeAll();
        exec();
    }

private:
    QString m_packagePath;
    QMutex m_mutex;
    QWaitCondition m_ready;
    QString m_url;
};

QString writePackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QRandomGenerator random(20240305);
    QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 written = 0; written < packageSize; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        file.write(block);
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex());
}

double secondsOf(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Processor time of this process (client and server thread) plus its finished children.
double processorSeconds()
{
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                 + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

double timeService(const UpdateService &service, const UpdateInfo &info, const QString &appDir)
{
    QDir(appDir + QStringLiteral("/temp_update")).removeRecursively(); // not part of the measure
    QElapsedTimer timer;
    timer.start();
    const auto outcome = TestSupport::runTask(service.downloadAndInstall(info));
    const double seconds = secondsOf(timer);
    // Getting as far as the archive decoder proves that download, size and digest all passed.
    if (!outcome.error.contains(QStringLiteral("Not a zip archive")))
        qFatal("the service did not download and verify the package: %s", qPrintable(outcome.error));
    return seconds;
}

void runOrDie(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
}

double timeCurlAndSha256sum(const QString &url, const QString &target)
{
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    runOrDie(QStringLiteral("curl"), {QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--fail"),
                                      QStringLiteral("--cacert"), HttpsTestServer::certificatePath(),
                                      QStringLiteral("--output"), target, url});
    runOrDie(QStringLiteral("sha256sum"), {target});
    return secondsOf(timer);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (const char *tool : {"curl", "sha256sum"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("BENCH update_download skipped: %s is not installed\n", tool);
            return 0;
        }
    }
    QTemporaryDir folder;
    const QString packagePath = folder.filePath(QStringLiteral("package.bin"));
    const QString digest = writePackage(packagePath);
    const QString appDir = folder.filePath(QStringLiteral("app"));
    QDir().mkpath(appDir);

    ServerThread serverThread(packagePath);
    serverThread.start();
    const QString url = serverThread.waitForUrl();

    UpdateService::Settings settings;
    settings.applicationDir = appDir;
    settings.extraCaCertificates = {HttpsTestServer::certificate()};
    settings.quitApplication = [] { qFatal("the benchmark package must never be installed"); };
    const UpdateService service(settings);
    UpdateInfo info;
    info.version = QStringLiteral("9.0.0");
    info.downloadUrl = url;
    info.downloadSize = packageSize;
    info.downloadDigest = digest;

    // One warm-up of each, then alternating measured pairs so that load changes hit both sides.
    timeService(service, info, appDir);
    timeCurlAndSha256sum(url, folder.filePath(QStringLiteral("curl.bin")));
    QList<double> ratios;
    for (int run = 1; run <= repetitions; ++run) {
        const double cpuBefore = processorSeconds();
        const double ours = timeService(service, info, appDir);
        const double cpuBetween = processorSeconds();
        const double baseline = timeCurlAndSha256sum(url, folder.filePath(QStringLiteral("curl.bin")));
        const double cpuAfter = processorSeconds();
        ratios.append(ours / baseline);
        std::printf("run %d: service %.3f s (processor %.3f s), curl+sha256sum %.3f s (processor %.3f s), ratio %.3f\n",
                    run, ours, cpuBetween - cpuBefore, baseline, cpuAfter - cpuBetween, ours / baseline);
        std::fflush(stdout);
    }
    const double middle = median(ratios);
    std::printf("ratio spread: min %.3f, max %.3f over %d runs\n", *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), repetitions);
    Measurements::printRatio("update_download", Measurements::spreadOf(std::vector<double>(ratios.begin(), ratios.end())), "1.3",
                      middle <= goal);
    std::fflush(stdout);

    serverThread.quit();
    serverThread.wait();
    return 0;
}
