#pragma once

#include "build_settings.h"
#include "models/update_info_model.h"
#include "platform/platform_flavor.h"
#include "platform/updater_script.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

// Stops a running downloadAndInstall until the updater has been started: the download is
// aborted, temp_update with the partial package is removed, and the call raises
// "Actualización cancelada". Made by the caller, handed to the call, cancelled from anywhere on
// the same thread.
class UpdateCancellation : public QObject {
    Q_OBJECT

public:
    // Stops the update, unless its updater has started already: then it goes on, and false says so.
    bool cancel();
    bool isCancelled() const { return m_cancelled; }
    // The updater has been started: the update can no longer be stopped.
    bool isCommitted() const { return m_committed; }
    void markCommitted() { m_committed = true; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
    bool m_committed = false;
};

// Asks the release repository on GitHub for its latest release, and turns a newer release into
// an installed new version: download (HTTPS only, hashed while it streams to disk), size and
// SHA-256 check, the Ed25519 signature when the build carries a key, unpacking into temp_update,
// and an updater that, after the application has ended, keeps the installed version in
// version-anterior, copies the new files in and puts the previous version back when the new one
// does not start. A version that is not newer than the running one is never installed. Keeps no
// state between calls; the network manager it owns outlives every reply, also when the service
// goes away during a call.
class UpdateService {
public:
    struct Settings {
        QString applicationDir;   // empty: the folder of the running executable
        QString executableName;   // empty: the file name of the running executable
        QString currentVersion = QString::fromLatin1(BuildSettings::version);
        QString releaseRepository = QString::fromLatin1(BuildSettings::releaseRepository); // owner/name
        QString githubApiUrl = QString::fromLatin1(BuildSettings::githubApiUrl);
        std::chrono::milliseconds checkTimeLimit{10000}; // the whole exchange, body included
        std::chrono::milliseconds quitDelay{300};        // between starting the updater and ending
        // Trusted besides the system's certificate authorities; production passes none.
        QList<QSslCertificate> extraCaCertificates;
        // Ends the application once the updater runs; empty: leave every event loop with code 0.
        std::function<void()> quitApplication;
        UpdaterTimes updaterTimes;
        PlatformFlavor flavor = currentPlatformFlavor();
        // The public keys whose signature a package must carry, as the build setting writes them
        // (base64, separated by commas); empty: packages are installed without a signature.
        QString updatePublicKeys = QString::fromLatin1(BuildSettings::updatePublicKeys);
    };

    using ProgressCallback = std::function<void(double fraction)>;
    using StatusCallback = std::function<void(const QString &line)>;

    UpdateService();
    explicit UpdateService(Settings settings);

    // The latest release when it is newer than the running version; nothing otherwise. Never
    // raises: every failure gives nothing and one diagnostic line.
    [[nodiscard]] QCoro::Task<std::optional<UpdateInfo>> checkForUpdates() const;

    // Whether `version` is newer than the running version, by its first three numbers. A piece
    // that is not an integer gives false and one diagnostic line.
    bool isNewerVersion(const QString &version) const;

    // Downloads, verifies and unpacks the release, starts the updater and ends the application.
    // Raises AppError "Error al instalar actualización: …" on any failure; the application then
    // keeps running and nothing has been started.
    // A `cancellation` that is cancelled during the call ends it as described there.
    [[nodiscard]] QCoro::Task<void> downloadAndInstall(UpdateInfo info, ProgressCallback onProgress = {},
                                         StatusCallback onStatus = {},
                                         std::shared_ptr<UpdateCancellation> cancellation = {}) const;

    // Writes the updater beside the executable, starts it detached and ends the application.
    [[nodiscard]] QCoro::Task<void> createAndRunUpdater(QString applicationDir, QString extractedDir) const;

    // The message of an update whose signature is missing or wrong.
    static QString unsignedUpdateText();

    // Whether this build checks the signature of updates (it carries a key).
    static bool buildChecksSignatures();

    // Called by a new version that the updater started with UpdaterScript::startedFlag once it
    // is up (the window shown, or the command line's settings read): the mark tells the updater
    // to keep it. Does nothing when no update is under way in `applicationDir`.
    static void writeStartedMark(const QString &applicationDir);

    // After the updater put the previous version back: the sentence that tells the user which
    // version did not start, once; the note is removed when it is read.
    static std::optional<QString> takeFailedStartNote(const QString &applicationDir,
                                                      const QString &currentVersion = QString::fromLatin1(BuildSettings::version));

    const Settings &settings() const { return *m_settings; }

private:
    std::shared_ptr<const Settings> m_settings;
    std::shared_ptr<QNetworkAccessManager> m_network;
};
