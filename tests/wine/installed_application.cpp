// The update path of an installed older version, as a Windows program of the cross build, for the
// update loop under Wine (tst_wine_update_loop): it asks the release server for the latest
// release, downloads it, checks its size, digest and signature with the key of this build, unpacks
// it, starts the updater batch file in the application folder and ends, as the update dialog does
// after the user's yes. The dialog itself is tested on Linux; here what counts is the Windows
// runtime: Schannel, the Windows paths, the batch file started through cmd.exe.
//
//   installed_application <application folder> <release API address> <trusted certificate (PEM)>
//                         <seconds the new version has to start>
//
// Prints each status line of the installation; exit code 0 once the updater runs, 3 on an error of
// the installation, 4 when no newer release was found.
#include "services/update_service.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

void report(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QCoro::Task<void> checkInstallAndReport(const UpdateService &service)
{
    try {
        const std::optional<UpdateInfo> update = co_await service.checkForUpdates();
        if (!update) {
            report(QStringLiteral("no newer release found"));
            QCoreApplication::exit(4);
            co_return;
        }
        report(QStringLiteral("found ") + update->version);
        co_await service.downloadAndInstall(*update, {}, report);
    } catch (const std::exception &error) {
        report(QString::fromUtf8(error.what()));
        QCoreApplication::exit(3);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 5) {
        std::fprintf(stderr, "usage: installed_application <application folder> <release API address> "
                             "<certificate file> <start time limit in seconds>\n");
        return 2;
    }
    UpdateService::Settings settings;
    settings.applicationDir = arguments.at(1);
    settings.executableName = QStringLiteral("sendaluz-bot.exe");
    settings.githubApiUrl = arguments.at(2);
    settings.extraCaCertificates = QSslCertificate::fromPath(arguments.at(3));
    if (settings.extraCaCertificates.isEmpty()) {
        std::fprintf(stderr, "installed_application: no certificate in %s\n", qPrintable(arguments.at(3)));
        return 2;
    }
    settings.updaterTimes.startTimeLimit = std::chrono::seconds(arguments.at(4).toInt());
    const UpdateService service(settings);
    std::optional<QCoro::Task<void>> installation;
    QTimer::singleShot(0, &application, [&] { installation.emplace(checkInstallAndReport(service)); });
    return application.exec();
}
