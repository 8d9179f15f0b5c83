#pragma once

#include "models/run_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// One evidence folder as the history summarises it: made once per scan and never changed.
class EvidenceFolder {
public:
    EvidenceFolder() = default;
    EvidenceFolder(QString path, QString scriptName, QDateTime date, int imageCount, qint64 totalSize,
                   QStringList imagePaths, std::optional<RunRecord> record = std::nullopt)
        : m_path(std::move(path)), m_scriptName(std::move(scriptName)), m_date(std::move(date)),
          m_imageCount(imageCount), m_totalSize(totalSize), m_imagePaths(std::move(imagePaths)),
          m_record(std::move(record))
    {
    }

    // Full path of the folder, as the directory listing gives it.
    const QString &path() const { return m_path; }
    // First part of the folder name, or "Desconocido" when the name has fewer than three parts.
    const QString &scriptName() const { return m_scriptName; }
    // The run's date from the folder name; the folder's modification time when the name gives none.
    const QDateTime &date() const { return m_date; }
    int imageCount() const { return m_imageCount; }
    // Bytes of the image files only.
    qint64 totalSize() const { return m_totalSize; }
    // The image files directly inside the folder, in the order of the directory listing.
    const QStringList &imagePaths() const { return m_imagePaths; }
    // What the run recorded of itself; absent for folders of older runs and damaged records.
    const std::optional<RunRecord> &record() const { return m_record; }

    bool operator==(const EvidenceFolder &) const = default;

private:
    QString m_path;
    QString m_scriptName;
    QDateTime m_date;
    int m_imageCount = 0;
    qint64 m_totalSize = 0;
    QStringList m_imagePaths;
    std::optional<RunRecord> m_record;
};
