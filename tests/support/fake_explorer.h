#pragma once

#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

// A stand-in for the desktop's file explorer on PATH: a real program that records its arguments.
class FakeExplorer {
public:
    FakeExplorer() : m_savedPath(qgetenv("PATH"))
    {
        const QString program = m_bin.filePath(QStringLiteral("xdg-open"));
        TestSupport::writeFile(program, QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"") + m_bin.filePath(QStringLiteral("calls")).toUtf8() + "\"\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~FakeExplorer() { qputenv("PATH", m_savedPath); }

    void install() { qputenv("PATH", m_bin.path().toUtf8() + ":/usr/bin:/bin"); }
    // PATH without any explorer: starting it fails.
    void remove() { qputenv("PATH", m_empty.path().toUtf8()); }
    QString calls() const { return QString::fromUtf8(QFile::exists(callsPath()) ? TestSupport::readFile(callsPath()) : QByteArray()); }

private:
    QString callsPath() const { return m_bin.filePath(QStringLiteral("calls")); }
    QByteArray m_savedPath;
    QTemporaryDir m_bin;
    QTemporaryDir m_empty;
};
