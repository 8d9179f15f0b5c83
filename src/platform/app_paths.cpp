/*
 * Gives the executable's folder with native separators, from the QCoreApplication's path.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>

QString AppPaths::applicationDir()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
}
