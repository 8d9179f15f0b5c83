#include "platform/updater_script.h"

#include <QStringList>

namespace {

const QString bannerRule = QStringLiteral("echo  ") + QString(48, u'=');

// Inside double quotes a batch file still expands %NAME%; a doubled percent sign is one literal
// percent, so a folder such as C:\50%\Bot reaches the commands unchanged.
QString batchQuoted(const QString &path)
{
    return u'"' + QString(path).replace(u'%', QStringLiteral("%%")) + u'"';
}

// Single quotes keep every character literal in sh; a single quote itself is closed, escaped and
// reopened.
QString shellQuoted(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

QString shellSleep(std::chrono::seconds pause)
{
    return QStringLiteral("sleep %1").arg(pause.count());
}

QByteArray linesToText(const QStringList &lines)
{
    return (lines.join(u'\n') + u'\n').toUtf8();
}

} // namespace

QString UpdaterScript::fileName(PlatformFlavor flavor)
{
    return flavor == PlatformFlavor::windows ? QStringLiteral("update_installer.bat")
                                             : QStringLiteral("update_installer.sh");
}

QByteArray UpdaterScript::windowsBatch(const UpdaterPaths &paths)
{
    const QString program = paths.applicationDir + u'\\' + paths.executableName;
    return linesToText({
        QStringLiteral("@echo off"),
        // cmd reads each line of a batch file in the console's code page; the file is UTF-8, so
        // a folder such as C:\Users\José is read right only once the console is switched to UTF-8.
        QStringLiteral("chcp 65001 >nul"),
        QStringLiteral("title Actualizando Sendaluz Bot QA"),
        QStringLiteral("color 0A"),
        QStringLiteral("mode con: cols=60 lines=12"),
        QString(),
        QStringLiteral("echo."),
        bannerRule,
        QStringLiteral("echo    ACTUALIZANDO SENDALUZ BOT QA"),
        bannerRule,
        QStringLiteral("echo."),
        QStringLiteral("echo  [1/4] Preparando actualizacion..."),
        QStringLiteral("timeout /t 2 /nobreak >nul"),
        QString(),
        QStringLiteral("echo  [2/4] Instalando nuevos archivos..."),
        QStringLiteral("xcopy /E /I /Y %1 %2 >nul 2>&1").arg(batchQuoted(paths.extractedDir), batchQuoted(paths.applicationDir)),
        QString(),
        QStringLiteral("echo  [3/4] Limpiando archivos temporales..."),
        QStringLiteral("timeout /t 1 /nobreak >nul"),
        QStringLiteral("rmdir /S /Q %1 2>nul").arg(batchQuoted(paths.tempDir)),
        QString(),
        QStringLiteral("echo  [4/4] Reiniciando aplicacion..."),
        QStringLiteral("echo."),
        QStringLiteral("echo  Abriendo aplicacion actualizada..."),
        QStringLiteral("timeout /t 2 /nobreak >nul"),
        QStringLiteral("start \"\" %1").arg(batchQuoted(program)),
        QString(),
        QStringLiteral("echo."),
        QStringLiteral("echo  Actualizacion completada! Esta ventana se cerrara..."),
        QStringLiteral("timeout /t 2 /nobreak >nul"),
        QString(),
        QStringLiteral("REM Eliminar este script"),
        QStringLiteral("del \"%~f0\" 2>nul"),
        QStringLiteral("exit"),
    });
}

QByteArray UpdaterScript::unixShell(const UpdaterPaths &paths, const UpdaterPauses &pauses)
{
    const QString program = paths.applicationDir + u'/' + paths.executableName;
    return linesToText({
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# Actualizando Sendaluz Bot QA"),
        // The updater outlives the application and shares its output: once that output's reader
        // is gone, a write must fail quietly instead of ending the updater half-way.
        QStringLiteral("trap '' HUP PIPE"),
        QString(),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  %1\"").arg(QString(48, u'=')),
        QStringLiteral("echo \"    ACTUALIZANDO SENDALUZ BOT QA\""),
        QStringLiteral("echo \"  %1\"").arg(QString(48, u'=')),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  [1/4] Preparando actualizacion...\""),
        shellSleep(pauses.beforeCopy),
        QString(),
        QStringLiteral("echo \"  [2/4] Instalando nuevos archivos...\""),
        // "/." copies the folder's contents, hidden files included; -f replaces a file that
        // cannot be opened for writing (a program still running) instead of failing on it.
        QStringLiteral("cp -Rf %1 %2 >/dev/null 2>&1").arg(shellQuoted(paths.extractedDir + QStringLiteral("/.")),
                                                           shellQuoted(paths.applicationDir)),
        QString(),
        QStringLiteral("echo \"  [3/4] Limpiando archivos temporales...\""),
        shellSleep(pauses.beforeCleanup),
        QStringLiteral("rm -rf %1 2>/dev/null").arg(shellQuoted(paths.tempDir)),
        QString(),
        QStringLiteral("echo \"  [4/4] Reiniciando aplicacion...\""),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  Abriendo aplicacion actualizada...\""),
        shellSleep(pauses.beforeStart),
        QStringLiteral("nohup %1 >/dev/null 2>&1 &").arg(shellQuoted(program)),
        QString(),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  Actualizacion completada! Esta ventana se cerrara...\""),
        shellSleep(pauses.beforeExit),
        QString(),
        QStringLiteral("# Eliminar este script"),
        QStringLiteral("rm -f -- \"$0\" 2>/dev/null"),
        QStringLiteral("exit 0"),
    });
}

QByteArray UpdaterScript::forFlavor(PlatformFlavor flavor, const UpdaterPaths &paths, const UpdaterPauses &pauses)
{
    return flavor == PlatformFlavor::windows ? windowsBatch(paths) : unixShell(paths, pauses);
}
