#include "build_settings.h"
#include "cli/command_line_app.h"
#include "platform/app_paths.h"
#include "platform/platform_services.h"
#include "providers/app_state_provider.h"
#include "screens/home_screen.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QMainWindow>

#include <QStringList>

namespace {
// For the start-up benchmark: ends the application once its window has painted its first frame.
class ExitAfterFirstFrame : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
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
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Sendaluz - Bot QA"));
    window.setCentralWidget(new HomeScreen(state, &window));
    window.resize(1440, 900);
    ExitAfterFirstFrame firstFrameWatcher;
    if (qEnvironmentVariableIsSet("SENDALUZ_EXIT_AFTER_FIRST_FRAME"))
        window.installEventFilter(&firstFrameWatcher);
    window.show();
    state.initialize(); // not awaited: the window shows the progress indicator meanwhile
    return app.exec();
}
