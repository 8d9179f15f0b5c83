#pragma once

#include "models/update_info_model.h"

#include "ui/scrim_dialog.h"

#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QProgressBar;
class QPushButton;
class QFrame;
class UpdateCancellation;
class UpdateService;
class BusySpinner;

// Shows an available release and installs it on request: the new and the current version,
// whether it is mandatory, its date, size and notes; while the update runs its status lines and
// progress; after a failure the error and the same choices again.
class UpdateDialog : public ScrimDialog {
    Q_OBJECT

public:
    // The dialog makes its own service, for the running application.
    explicit UpdateDialog(UpdateInfo updateInfo, QWidget *parent = nullptr);
    // Tests hand in a service of their own.
    UpdateDialog(UpdateInfo updateInfo, QWidget *parent, std::unique_ptr<UpdateService> installer);
    ~UpdateDialog() override;

    void startUpdate();
    void openReleasePage();
    static QString releasePageUrl();
    // The fraction as a whole percentage: 0.5 gives "50%", 0.996 gives "100%".
    static QString percentText(double fraction);

    bool isDownloading() const { return m_isDownloading; }
    double progress() const { return m_progress; }
    QString status() const { return m_status; }
    std::optional<QString> error() const { return m_error; }

    // Told over the window beneath when the dialog is closed during a download.
    static QString cancelledText();
    // What closing says once the updater has started and the update can no longer be stopped.
    static QString continuingText();

    // Once after the updater put this version back because the new one did not start: tells so
    // over `window`, naming the version that failed.
    static void notifyFailedStart(QWidget *window, const QString &applicationDir);

    // Closing the dialog in any way during a download cancels it.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildVersionBox();
    void redraw();
    void fitHeightToContent();

    UpdateInfo m_updateInfo;
    std::unique_ptr<UpdateService> m_installer;
    std::shared_ptr<UpdateCancellation> m_cancellation;
    bool m_isDownloading = false;
    double m_progress = 0;
    QString m_status;
    std::optional<QString> m_error;

    QWidget *m_content;
    QScrollArea *m_scroll;
    int m_fittedShape = -1; // which sections were shown when the height was last fitted
    QWidget *m_progressSection;
    QLabel *m_statusLabel;
    QProgressBar *m_progressBar;
    QLabel *m_percentLabel;
    QFrame *m_errorBox;
    QLabel *m_errorLabel;
    QPushButton *m_releasePageButton;
    QPushButton *m_laterButton;
    QPushButton *m_updateButton;
    QPushButton *m_downloadingButton;
};
