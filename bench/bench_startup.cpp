// Start-up to first frame: the application against the least Qt Widgets program showing one
// window, both started as processes in the same run, alternately. The application ends after its
// first frame when SENDALUZ_EXIT_AFTER_FIRST_FRAME is set.
#include "measurements.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr double goal = 1.2;

double runOnce(const QString &program, const QString &workingDir)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("SENDALUZ_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingDir);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForFinished(60'000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s did not end cleanly\n", qPrintable(program));
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The application runs from a copy in a temporary folder so that its workspace lands there.
    QTemporaryDir folder;
    const QString application = folder.filePath(QStringLiteral("sendaluz-bot"));
    QFile::copy(QStringLiteral(SENDALUZ_BOT_PATH), application);
    QFile::setPermissions(application, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);

    const int repetitions = 7;
    runOnce(application, folder.path()); // warm the file cache for both
    runOnce(QStringLiteral(STARTUP_BASELINE_PATH), folder.path());
    std::vector<double> ratios, appTimes, baseTimes;
    for (int i = 0; i < repetitions; ++i) {
        const double base = runOnce(QStringLiteral(STARTUP_BASELINE_PATH), folder.path());
        const double ours = runOnce(application, folder.path());
        if (base <= 0 || ours <= 0)
            return 1;
        baseTimes.push_back(base);
        appTimes.push_back(ours);
        ratios.push_back(ours / base);
    }
    const double ratio = median(ratios);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("start-up to first frame: application %.1f ms, baseline %.1f ms (medians of %d), ratio spread %.2f-%.2f\n",
                median(appTimes), median(baseTimes), repetitions, *low, *high);
    Measurements::printRatio("startup", Measurements::spreadOf(ratios), "1.2", ratio <= goal);
    return 0;
}
