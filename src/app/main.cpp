#include "build_settings.h"

#include <QApplication>

#include "ui/theme.h"
#include <QMainWindow>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // --version answers without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", BuildSettings::version);
            return 0;
        }
    }

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Sendaluz"));
    QApplication::setApplicationName(QStringLiteral("Sendaluz Bot QA"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::version));

    Theme::apply(app);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Sendaluz - Bot QA"));
    window.resize(1440, 900);
    window.show();
    return app.exec();
}
