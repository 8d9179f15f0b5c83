#pragma once

#include "models/evidence_folder.h"
#include "services/run_search.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppStateProvider;
class Chip;
class EvidenceFolderCard;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QComboBox;
class QLineEdit;
class QTimer;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class RowsOnDemand;
class TrendsView;

// The history of every stored evidence folder: totals, a sort selector, one card per folder with
// its thumbnails, and deleting one folder or all folders older than five or seven days. Runs that
// recorded themselves also show their outcome, can be filtered by status, script and test-data
// profile, found by what their console printed, and opened again: their console, a new execution
// with their script and configuration, their report. It scans the evidence folder when it is made and on request; it
// does not follow the application state.
class QShowEvent;
class EvidenceHistoryScreen : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    // `clock` gives the present local time (relative dates, the age limit of the clean-up).
    EvidenceHistoryScreen(AppStateProvider &state, QWidget *parent = nullptr, Clock clock = {});

    const QList<EvidenceFolder> &evidenceFolders() const { return m_evidenceFolders; }
    bool isLoading() const { return m_runningScans > 0; }
    QString sortBy() const { return m_sortBy; }
    bool sortDescending() const { return m_sortDescending; }
    QString evidenceRoot() const;
    // The folders that the filter and the search let through, in list order.
    const QList<EvidenceFolder> &shownFolders() const { return m_shownFolders; }
    // The cards made so far, in list order: those near the view (a long history makes the others
    // as they are scrolled to).
    QList<EvidenceFolderCard *> folderCards() const;
    // Scrolls the card of a shown folder into view and answers it; nullptr when the folder is not shown.
    EvidenceFolderCard *showCard(const QString &folderPath);
    const RunSearch::Filter &filter() const { return m_filter; }
    QString searchText() const { return m_searchText; }
    bool isSearching() const { return m_searchGeneration != m_finishedSearch; }
    // Tendencias, the second view: per script, what the scanned runs say together.
    void showTrends(bool trends);
    bool isShowingTrends() const;
    TrendsView *trendsView() const { return m_trendsView; }

    [[nodiscard]] QCoro::Task<void> loadEvidenceFolders();
    [[nodiscard]] QCoro::Task<void> deleteFolder(EvidenceFolder folder);
    [[nodiscard]] QCoro::Task<void> deleteOldFolders(int days);
    void setSortBy(const QString &sortBy);
    void toggleSortDirection();
    void setFilter(const RunSearch::Filter &filter);
    // Shows only the runs whose console holds the text (empty: every run), searched off the
    // window's thread; a newer search replaces one still running.
    [[nodiscard]] QCoro::Task<void> search(QString text);

    [[nodiscard]] QCoro::Task<void> openConsole(EvidenceFolder folder);
    [[nodiscard]] QCoro::Task<void> repeatRun(EvidenceFolder folder);
    // Writes the folder's report: into the folder and opened in the browser, or where the user
    // chooses (`choosePlace`).
    [[nodiscard]] QCoro::Task<void> writeReport(EvidenceFolder folder, bool choosePlace);

Q_SIGNALS:
    // After each scan, successful or not (tests and accessibility tools wait for it).
    void scanFinished();
    // After each search that was not replaced by a newer one.
    void searchFinished();
    // A new execution was opened from a run of the history: the window shows the executions,
    // with `notice` as a warning when it is not empty.
    void executionOpened(const QString &executionId, const QString &notice);

protected:
    // The screen stays while the user is elsewhere: runs that ended meanwhile show when it comes back.
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildToolbar();
    QWidget *buildFilterBar();
    QWidget *buildBody();
    QWidget *buildLoading();
    QWidget *buildEmpty();
    QAbstractButton *buildSortSegment(const QString &value, const QString &text, const QString &iconName);

    void redraw();
    void redrawTotals();
    void redrawSortControls();
    void redrawFilterChoices();
    void redrawSearchSummary();
    // Recomputes the shown folders from the list, the filter and the last search; rebuilds the cards.
    void applyFilter();
    void rebuildCards();
    EvidenceFolderCard *buildFolderCard(const EvidenceFolder &folder, QWidget *parent);
    void openFolder(const EvidenceFolder &folder);
    void openImageViewer(const EvidenceFolder &folder, int index);
    void startLoading();
    void redrawTrends();
    void openRunOfTrends(const QString &folderPath);
    void compareWithPrevious(const EvidenceFolder &folder);
    void changeQuarantine(const EvidenceFolder &folder);

    AppStateProvider &m_state;
    Clock m_clock;
    QList<EvidenceFolder> m_evidenceFolders;
    int m_runningScans = 0;
    bool m_shownBefore = false;
    QString m_sortBy = QStringLiteral("date");
    bool m_sortDescending = true;

    Chip *m_folderChip = nullptr;
    Chip *m_imageChip = nullptr;
    Chip *m_sizeChip = nullptr;
    Chip *m_passedChip = nullptr;
    Chip *m_failedChip = nullptr;
    QComboBox *m_statusFilter = nullptr;
    QComboBox *m_scriptFilter = nullptr;
    QComboBox *m_profileFilter = nullptr;
    QComboBox *m_causeFilter = nullptr;
    QStringList m_failureCauses; // the rules' causes, for the cause filter
    QStackedWidget *m_views = nullptr;
    QButtonGroup *m_viewGroup = nullptr;
    TrendsView *m_trendsView = nullptr;
    QLineEdit *m_searchField = nullptr;
    QTimer *m_searchDelay = nullptr;
    QLabel *m_searchSummary = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyText = nullptr;
    QButtonGroup *m_sortGroup = nullptr;
    QToolButton *m_directionButton = nullptr;
    QStackedWidget *m_body = nullptr;
    RowsOnDemand *m_cardList = nullptr;
    QList<EvidenceFolder> m_shownFolders;
    RunSearch::Filter m_filter;
    QString m_searchText;                          // the text whose matches are shown
    std::optional<QHash<QString, int>> m_matchCounts; // by folder path, once the search is done
    int m_searchGeneration = 0;
    int m_finishedSearch = 0;
};
