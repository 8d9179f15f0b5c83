#pragma once

#include "models/evidence_folder.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class AppStateProvider;
class Chip;
class EvidenceFolderCard;
class QAbstractButton;
class QButtonGroup;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// The history of every stored evidence folder: totals, a sort selector, one card per folder with
// its thumbnails, and deleting one folder or all folders older than five or seven days. It scans
// the evidence folder when it is made and on request; it does not follow the application state.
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
    // The cards on screen, in list order (built a batch at a time for long histories).
    QList<EvidenceFolderCard *> folderCards() const;

    QCoro::Task<void> loadEvidenceFolders();
    QCoro::Task<void> deleteFolder(EvidenceFolder folder);
    QCoro::Task<void> deleteOldFolders(int days);
    void setSortBy(const QString &sortBy);
    void toggleSortDirection();

Q_SIGNALS:
    // After each scan, successful or not (tests and accessibility tools wait for it).
    void scanFinished();

private:
    QWidget *buildHeader();
    QWidget *buildToolbar();
    QWidget *buildBody();
    QWidget *buildLoading();
    QWidget *buildEmpty();
    QAbstractButton *buildSortSegment(const QString &value, const QString &text, const QString &iconName);

    void redraw();
    void redrawTotals();
    void redrawSortControls();
    void rebuildCards();
    void buildNextCards(int generation);
    EvidenceFolderCard *buildFolderCard(const EvidenceFolder &folder);
    void openFolder(const EvidenceFolder &folder);
    void openImageViewer(const EvidenceFolder &folder, int index);
    void startLoading();

    AppStateProvider &m_state;
    Clock m_clock;
    QList<EvidenceFolder> m_evidenceFolders;
    int m_runningScans = 0;
    QString m_sortBy = QStringLiteral("date");
    bool m_sortDescending = true;

    Chip *m_folderChip = nullptr;
    Chip *m_imageChip = nullptr;
    Chip *m_sizeChip = nullptr;
    QButtonGroup *m_sortGroup = nullptr;
    QToolButton *m_directionButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    int m_cardGeneration = 0;
    int m_cardsBuilt = 0;
};
