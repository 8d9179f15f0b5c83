#include "platform/updater_script.h"

#include "platform/workspace_layout.h"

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

// The batch condition that lets an entry name (%%N) through unless it is kept in place. cmd
// compares without letter case, as Windows names are.
QString batchUnlessKeptInPlace()
{
    QString condition;
    for (const QString &name : UpdaterScript::entriesKeptInPlace(PlatformFlavor::windows))
        condition += QStringLiteral("if /i not \"%%N\"==\"%1\" ").arg(name);
    return condition;
}

QString shellKeptInPlacePattern()
{
    QStringList quoted;
    for (const QString &name : UpdaterScript::entriesKeptInPlace(PlatformFlavor::unix))
        quoted.append(shellQuoted(name));
    return quoted.join(u'|');
}

} // namespace

QString UpdaterScript::fileName(PlatformFlavor flavor)
{
    return flavor == PlatformFlavor::windows ? QStringLiteral("update_installer.bat")
                                             : QStringLiteral("update_installer.sh");
}

QStringList UpdaterScript::entriesKeptInPlace(PlatformFlavor flavor)
{
    return {QString::fromLatin1(WorkspaceLayout::workspaceFolderName), QString::fromLatin1(WorkspaceLayout::profilesFolderName),
            QStringLiteral(".script_runs"),
            QStringLiteral("temp_update"), previousVersionFolder, fileName(flavor), failedStartNoteName};
}

QByteArray UpdaterScript::windowsBatch(const UpdaterPaths &paths, const UpdaterTimes &times)
{
    const QString app = paths.applicationDir;
    const QString program = app + u'\\' + paths.executableName;
    const QString previous = app + u'\\' + previousVersionFolder;
    const QString startedMark = paths.tempDir + u'\\' + startedMarkName;
    const QString discarded = paths.tempDir + QStringLiteral("\\descartada");
    const QString limit = QString::number(times.startTimeLimit.count());
    // The subroutine that moves entries takes folders relative to the application folder: a path
    // in a variable or argument would reach cmd's expansion a second time (call's, Wine's), and a
    // percent sign in the folder's name would be lost or start a variable.
    const QString forEachEntry = QStringLiteral("for /f \"eol=: delims=\" %%N in ('dir /b /a \"%~1\\*\" 2^>nul') do ");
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
        QStringLiteral("REM La version instalada pasa a %1, de donde vuelve si la nueva no se inicia").arg(previousVersionFolder),
        QStringLiteral("cd /d %1").arg(batchQuoted(app)),
        // Only from the application folder: the moves below name its entries relative to it.
        QStringLiteral("if not exist \"%1\" exit").arg(fileName(PlatformFlavor::windows)),
        QStringLiteral("rmdir /S /Q %1 2>nul").arg(batchQuoted(previous)),
        QStringLiteral("mkdir %1 2>nul").arg(batchQuoted(previous)),
        QStringLiteral("call :mover \".\" \"%1\"").arg(previousVersionFolder),
        QStringLiteral("if defined quedan goto restaurar"),
        QStringLiteral("if not exist %1 goto restaurar").arg(batchQuoted(previous + u'\\' + paths.executableName)),
        QString(),
        QStringLiteral("echo  [2/4] Instalando nuevos archivos..."),
        QStringLiteral("xcopy /E /I /Y %1 %2 >nul 2>&1").arg(batchQuoted(paths.extractedDir), batchQuoted(app)),
        QString(),
        QStringLiteral("echo  [3/4] Reiniciando aplicacion..."),
        QStringLiteral("echo."),
        QStringLiteral("echo  Abriendo aplicacion actualizada..."),
        QStringLiteral("timeout /t 2 /nobreak >nul"),
        QStringLiteral("start \"\" %1 %2").arg(batchQuoted(program), startedFlag),
        QStringLiteral("REM Hasta %1 segundos para que la nueva version marque que se inicio").arg(limit),
        QStringLiteral("set /a esperados=0"),
        QStringLiteral(":esperar_inicio"),
        QStringLiteral("if exist %1 goto iniciada").arg(batchQuoted(startedMark)),
        QStringLiteral("if %esperados% geq %1 goto deshacer").arg(limit),
        // One second: ping waits that long between its two echoes, also where timeout refuses to
        // run (input not a console) or is missing.
        QStringLiteral("ping -n 2 127.0.0.1 >nul"),
        QStringLiteral("set /a esperados+=1"),
        QStringLiteral("goto esperar_inicio"),
        QString(),
        QStringLiteral(":iniciada"),
        QStringLiteral("echo  [4/4] Limpiando archivos temporales..."),
        QStringLiteral("timeout /t 1 /nobreak >nul"),
        QStringLiteral("rmdir /S /Q %1 2>nul").arg(batchQuoted(paths.tempDir)),
        QString(),
        QStringLiteral("echo."),
        QStringLiteral("echo  Actualizacion completada! Esta ventana se cerrara..."),
        QStringLiteral("timeout /t 2 /nobreak >nul"),
        QString(),
        QStringLiteral("REM Eliminar este script"),
        QStringLiteral("del \"%~f0\" 2>nul"),
        QStringLiteral("exit"),
        QString(),
        QStringLiteral(":deshacer"),
        QStringLiteral("echo  La nueva version no se inicio en %1 segundos.").arg(limit),
        QStringLiteral("mkdir %1 2>nul").arg(batchQuoted(discarded)),
        QStringLiteral("call :mover \".\" \"temp_update\\descartada\""),
        QStringLiteral(":restaurar"),
        QStringLiteral("echo  Restaurando la version anterior..."),
        QStringLiteral("call :mover \"%1\" \".\"").arg(previousVersionFolder),
        QStringLiteral("rmdir %1 2>nul").arg(batchQuoted(previous)),
        QStringLiteral("move /y %1 %2 >nul 2>&1")
            .arg(batchQuoted(paths.tempDir + u'\\' + failedStartNoteName), batchQuoted(app + u'\\' + failedStartNoteName)),
        QStringLiteral("rmdir /S /Q %1 2>nul").arg(batchQuoted(paths.tempDir)),
        QStringLiteral("start \"\" %1").arg(batchQuoted(program)),
        QStringLiteral("del \"%~f0\" 2>nul"),
        QStringLiteral("exit"),
        QString(),
        QStringLiteral(":mover"),
        QStringLiteral("REM Mueve cada entrada de la primera carpeta a la segunda, salvo el workspace y lo que usa"),
        QStringLiteral("REM la actualizacion; quedan dice si alguna no se pudo mover"),
        forEachEntry + batchUnlessKeptInPlace() + QStringLiteral("move /y \"%~1\\%%N\" \"%~2\\\" >nul 2>&1"),
        QStringLiteral("set \"quedan=\""),
        forEachEntry + batchUnlessKeptInPlace() + QStringLiteral("set \"quedan=1\""),
        QStringLiteral("exit /b"),
    });
}

QByteArray UpdaterScript::unixShell(const UpdaterPaths &paths, const UpdaterTimes &times)
{
    const QString app = shellQuoted(paths.applicationDir);
    const QString program = shellQuoted(paths.applicationDir + u'/' + paths.executableName);
    const QString previous = shellQuoted(paths.applicationDir + u'/' + previousVersionFolder);
    const QString temp = shellQuoted(paths.tempDir);
    const QString startedMark = shellQuoted(paths.tempDir + u'/' + startedMarkName);
    const QString discarded = shellQuoted(paths.tempDir + QStringLiteral("/descartada"));
    const QString limit = QString::number(times.startTimeLimit.count());
    return linesToText({
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# Actualizando Sendaluz Bot QA"),
        // The updater outlives the application and shares its output: once that output's reader
        // is gone, a write must fail quietly instead of ending the updater half-way.
        QStringLiteral("trap '' HUP PIPE"),
        QString(),
        QStringLiteral("# Mueve cada entrada de $1 a $2, salvo el workspace y lo que usa la actualizacion;"),
        QStringLiteral("# quedan dice si alguna no se pudo mover"),
        QStringLiteral("mover() {"),
        QStringLiteral("  quedan="),
        QStringLiteral("  for entrada in \"$1\"/* \"$1\"/.[!.]* \"$1\"/..?*; do"),
        QStringLiteral("    [ -e \"$entrada\" ] || [ -L \"$entrada\" ] || continue"),
        QStringLiteral("    case \"${entrada##*/}\" in %1) continue ;; esac").arg(shellKeptInPlacePattern()),
        QStringLiteral("    mv -f \"$entrada\" \"$2\"/ >/dev/null 2>&1 || quedan=1"),
        QStringLiteral("  done"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("# Pone la version anterior en su sitio y la inicia; la nota dice que version no se inicio"),
        QStringLiteral("restaurar() {"),
        QStringLiteral("  echo \"  Restaurando la version anterior...\""),
        QStringLiteral("  mover %1 %2").arg(previous, app),
        QStringLiteral("  rmdir %1 2>/dev/null").arg(previous),
        QStringLiteral("  mv -f %1 %2 2>/dev/null")
            .arg(shellQuoted(paths.tempDir + u'/' + failedStartNoteName),
                 shellQuoted(paths.applicationDir + u'/' + failedStartNoteName)),
        QStringLiteral("  rm -rf %1 2>/dev/null").arg(temp),
        QStringLiteral("  nohup %1 >/dev/null 2>&1 &").arg(program),
        QStringLiteral("  rm -f -- \"$0\" 2>/dev/null"),
        QStringLiteral("  exit 1"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  %1\"").arg(QString(48, u'=')),
        QStringLiteral("echo \"    ACTUALIZANDO SENDALUZ BOT QA\""),
        QStringLiteral("echo \"  %1\"").arg(QString(48, u'=')),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  [1/4] Preparando actualizacion...\""),
        shellSleep(times.beforeCopy),
        QStringLiteral("# La version instalada pasa a %1, de donde vuelve si la nueva no se inicia").arg(previousVersionFolder),
        QStringLiteral("rm -rf %1 2>/dev/null").arg(previous),
        QStringLiteral("mkdir %1 2>/dev/null").arg(previous),
        QStringLiteral("mover %1 %2").arg(app, previous),
        QStringLiteral("if [ -n \"$quedan\" ] || [ ! -e %1 ]; then restaurar; fi")
            .arg(shellQuoted(paths.applicationDir + u'/' + previousVersionFolder + u'/' + paths.executableName)),
        QString(),
        QStringLiteral("echo \"  [2/4] Instalando nuevos archivos...\""),
        // "/." copies the folder's contents, hidden files included; -f replaces a file that
        // cannot be opened for writing (a program still running) instead of failing on it.
        QStringLiteral("cp -Rf %1 %2 >/dev/null 2>&1").arg(shellQuoted(paths.extractedDir + QStringLiteral("/.")), app),
        QString(),
        QStringLiteral("echo \"  [3/4] Reiniciando aplicacion...\""),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  Abriendo aplicacion actualizada...\""),
        shellSleep(times.beforeStart),
        QStringLiteral("nohup %1 %2 >/dev/null 2>&1 &").arg(program, startedFlag),
        QStringLiteral("iniciada=$!"),
        QStringLiteral("# Hasta %1 segundos para que la nueva version marque que se inicio").arg(limit),
        QStringLiteral("esperados=0"),
        QStringLiteral("while [ ! -e %1 ]; do").arg(startedMark),
        QStringLiteral("  if [ \"$esperados\" -ge %1 ]; then").arg(limit),
        QStringLiteral("    echo \"  La nueva version no se inicio en %1 segundos.\"").arg(limit),
        // A new version that hangs without its window is ended, so that nothing of it runs on.
        QStringLiteral("    kill \"$iniciada\" 2>/dev/null"),
        QStringLiteral("    mkdir %1 2>/dev/null").arg(discarded),
        QStringLiteral("    mover %1 %2").arg(app, discarded),
        QStringLiteral("    restaurar"),
        QStringLiteral("  fi"),
        QStringLiteral("  sleep 1"),
        QStringLiteral("  esperados=$((esperados + 1))"),
        QStringLiteral("done"),
        QString(),
        QStringLiteral("echo \"  [4/4] Limpiando archivos temporales...\""),
        shellSleep(times.beforeCleanup),
        QStringLiteral("rm -rf %1 2>/dev/null").arg(temp),
        QString(),
        QStringLiteral("echo \"\""),
        QStringLiteral("echo \"  Actualizacion completada! Esta ventana se cerrara...\""),
        shellSleep(times.beforeExit),
        QString(),
        QStringLiteral("# Eliminar este script"),
        QStringLiteral("rm -f -- \"$0\" 2>/dev/null"),
        QStringLiteral("exit 0"),
    });
}

QByteArray UpdaterScript::forFlavor(PlatformFlavor flavor, const UpdaterPaths &paths, const UpdaterTimes &times)
{
    return flavor == PlatformFlavor::windows ? windowsBatch(paths, times) : unixShell(paths, times);
}
