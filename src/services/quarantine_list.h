#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The scripts the team has put in quarantine: each with a reason and the last day it applies. A
// quarantined script still runs and is recorded, but its failure does not fail the command line's
// run; from the day after its end date on, the quarantine no longer applies. Kept as
// cuarentena.json in the application folder (a clone replaces the workspace, not this).
class QuarantineList {
public:
    struct Entry {
        QString scriptName;
        QDate until; // the last day the quarantine applies
        QString reason;
        QDate addedOn;

        bool appliesOn(const QDate &day) const { return day <= until; }
        // "en cuarentena hasta 2024-04-01: el banco de pruebas rechaza tarjetas"
        QString skipMessage() const;
        bool operator==(const Entry &) const = default;
    };

    static QString fileName() { return QStringLiteral("cuarentena.json"); }
    // A date as the command line takes and prints it.
    static QString dateText(const QDate &day) { return day.toString(Qt::ISODate); }
    // YYYY-MM-DD, a real date; nothing otherwise.
    static std::optional<QDate> parseDate(const QString &text);

    // Raises FormatError naming what is wrong.
    static QuarantineList fromFileText(const QByteArray &text);
    QByteArray toFileText() const;

    // The quarantine of an application folder: empty when the file is missing; a damaged file
    // gives `warning` and no quarantine (so every failure counts), and is left as it is.
    struct Loaded;
    static Loaded load(const QString &applicationDir);
    // For a change: raises AppError when the file is damaged, so that a change never writes over
    // what the team wrote there.
    static QuarantineList loadForChange(const QString &applicationDir);
    // Written whole, never through a link; raises PlatformError when it cannot be written.
    void save(const QString &applicationDir) const;
    // Puts the entry into the application folder's quarantine (replacing the script's) and saves
    // it; raises as loadForChange and save do.
    static void addTo(const QString &applicationDir, const Entry &entry);
    // Takes the script out and saves; false (and nothing written) when it was not in quarantine.
    static bool removeFrom(const QString &applicationDir, const QString &scriptName);

    // The script's entry, its name compared without regard to case (folder names are lower case).
    std::optional<Entry> entryFor(const QString &scriptName) const;
    // Adds the entry, or replaces the script's entry.
    void put(const Entry &entry);
    // False when the script is not in quarantine.
    bool remove(const QString &scriptName);
    const QList<Entry> &entries() const { return m_entries; }

    bool operator==(const QuarantineList &) const = default;

private:
    QList<Entry> m_entries;
};

struct QuarantineList::Loaded {
    QuarantineList list;
    QString warning;
};
