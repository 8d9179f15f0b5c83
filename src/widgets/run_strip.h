#pragma once

#include "services/run_trends.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

// A script's last runs as a row of coloured cells, oldest on the left: passed, failed, cancelled
// and flaky each in their colour. Each cell is a button that opens its run, named for screen
// readers by its date, outcome, length and failure cause; the strip's own description counts them.
class RunStrip : public QWidget {
    Q_OBJECT

public:
    explicit RunStrip(QWidget *parent = nullptr);

    void setRuns(const QString &scriptKey, const QList<RunTrends::StripRun> &runs);
    const QList<RunTrends::StripRun> &runs() const { return m_runs; }
    // The cells, oldest first.
    QList<QAbstractButton *> cells() const;

    // "correcta", "fallida", "cancelada", "inestable"
    static QString outcomeText(RunTrends::Cell cell);
    // "14/03/2024 10:02: fallida, Pago rechazado, 42 s"
    static QString runText(const RunTrends::StripRun &run);
    // "20 ejecuciones: 17 correctas, 1 inestable, 2 fallidas, 0 canceladas"
    static QString countsText(const QList<RunTrends::StripRun> &runs);
    static QColor colorOf(RunTrends::Cell cell);

Q_SIGNALS:
    void runOpened(const QString &folderPath);

private:
    QList<RunTrends::StripRun> m_runs;
    QHBoxLayout *m_layout;
};
