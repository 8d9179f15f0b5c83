#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds ZIP archives for the tests with libzip, names exactly as given (unsafe ones included).
namespace ZipFixture {

struct Entry {
    QString name;            // a name ending in "/" is a folder entry
    QByteArray bytes;
    bool deflated = true;    // false: stored
    bool executable = false; // records a Unix mode of 0755
};

// Writes the archive to `path`, replacing any file there.
void write(const QString &path, const QList<Entry> &entries);
QByteArray bytes(const QList<Entry> &entries);

} // namespace ZipFixture
