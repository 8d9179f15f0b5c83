#include "build_settings.h"
#include "cli/command_line_app.h"
#include "platform/app_paths.h"
#include "platform/async_task.h"
#include "platform/large_buffers.h"
#include "platform/platform_services.h"
#include "platform/updater_script.h"
#include "providers/app_state_provider.h"
#include "screens/main_window.h"
#include "services/update_service.h"
#include "ui/theme.h"
#include "widgets/update_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QTimer>

#include <chrono>
#include <functional>
#include <utility>

#include <QStringList>

namespace {
// Runs once when the window has painted its first frame: what can wait until the user sees the
// window (the credential store's bus, the update check's network set-up) starts there, and the start-up benchmark ends the
// application there when SENDALUZ_EXIT_AFTER_FIRST_FRAME is set. A window that never paints
// (started minimised) runs it after a few seconds all the same.
class FirstFrameWatcher : public QObject {
public:
    explicit FirstFrameWatcher(std::function<void()> onFirstFrame) : m_onFirstFrame(std::move(onFirstFrame))
    {
        QTimer::singleShot(std::chrono::seconds(3), this, [this] { fire(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_onFirstFrame)
            QTimer::singleShot(0, this, [this] { fire(); }); // after this paint, not inside it
        return QObject::eventFilter(watched, event);
    }

private:
    void fire()
    {
        if (const std::function<void()> onFirstFrame = std::exchange(m_onFirstFrame, nullptr))
            onFirstFrame();
    }

    std::function<void()> m_onFirstFrame;
};
} // namespace

int main(int argc, char *argv[])
{
    // A command runs headless, without a display; no argument starts the desktop application.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (CommandLineApp::wantsCommandLine(arguments))
        return CommandLineApp::run(argc, argv);
    // Started by the updater: the first frame tells it that this version is up.
    const bool marksStart = arguments.contains(UpdaterScript::startedFlag);

    LargeBuffers::mapEachLargeBlock();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Sendaluz"));
    QApplication::setApplicationName(QStringLiteral("Sendaluz Bot QA"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sendaluz - Bot QA"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::version));
    // The toolkit's own texts (validators, standard buttons) stay in English.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    PlatformServices::registerAll();
    Theme::apply(app);

    AppStateProvider state(AppServices::forApplication(AppPaths::applicationDir()));
    MainWindow window(state);
    window.resize(1440, 900);
    const bool exitAfterFirstFrame = qEnvironmentVariableIsSet("SENDALUZ_EXIT_AFTER_FIRST_FRAME");
    FirstFrameWatcher firstFrameWatcher([&state, &window, exitAfterFirstFrame, marksStart] {
        if (marksStart)
            UpdateService::writeStartedMark(AppPaths::applicationDir());
        UpdateDialog::notifyFailedStart(&window, AppPaths::applicationDir());
        if (exitAfterFirstFrame) {
            QCoreApplication::quit();
            return;
        }
        PlatformServices::checkCredentialStore();
        state.startStartupUpdateCheck();
    });
    window.installEventFilter(&firstFrameWatcher);
    window.show();
    // Not awaited: the window shows the progress indicator meanwhile.
    AsyncTask::start(state.initialize(AppStateProvider::StartupCheck::byCaller), &state);
    return app.exec();
}
