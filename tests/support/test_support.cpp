#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <stdexcept>

#include <sys/stat.h>

namespace TestSupport {

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("cannot ask the system for a free loopback port");
    return probe.serverPort();
}

DiagnosticsCapture::DiagnosticsCapture()
{
    Diagnostics::setSink([this](const QString &line) { m_lines.append(line); });
}

DiagnosticsCapture::~DiagnosticsCapture()
{
    Diagnostics::setSink({});
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

} // namespace TestSupport

void TestSupport::makeFifo(const QString &path)
{
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + path.toStdString());
}

QStringList TestSupport::filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QMap<QString, QByteArray> TestSupport::treeBelow(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray content;
        if (info.isSymLink())
            content = "-> " + info.symLinkTarget().toUtf8();
        else if (info.isDir())
            content = "<dir>";
        else
            content = readFile(path);
        tree.insert(QDir(folder).relativeFilePath(path), content);
    }
    return tree;
}
