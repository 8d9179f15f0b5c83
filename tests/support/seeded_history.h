#pragma once

#include <QDate>
#include <QString>

// A history of 54 finished runs of three scripts over eight weeks up to `today`, with retries,
// flaky passes, cancelled runs and every failure cause, for the tests of the trends and their
// views. What it holds (the last 30 days, `today` included):
//   boletoSencillo: one run a day for 20 days, each on its own commit; every fifth fails with a
//     refused card (the cause read from its console only); the tenth failed and passed in the
//     command line's second attempt. 20 runs: 17 passed (1 flaky), 3 failed, 85 %.
//   boletoRedondo: two runs a day for 9 days ending yesterday, both on one commit a day. Days 1
//     and 2: a timeout in the morning, a pass in the afternoon (flaky); day 3: cancelled in the
//     morning; day 4: the site down in the morning (cause recorded in run.json) and a pass on
//     another commit in the afternoon (not flaky). 18 runs: 14 passed (2 flaky), 3 failed,
//     1 cancelled, 82 %.
//   boletoAbierto: one run a day for the first 10 days of the period; the first passes on the
//     commit that failed the evening before the period (flaky), the seventh fails with exit code 3
//     and an error of its own. 10 runs: 9 passed (1 flaky), 1 failed, 90 %. Four more runs a week
//     before the period and the evening failure are outside it.
// Besides, a run still going on and a folder of an older run without a record, which the trends
// leave out.
namespace SeededHistory {
inline constexpr int recordCount = 54;
void write(const QString &evidenceRoot, const QDate &today);
} // namespace SeededHistory
