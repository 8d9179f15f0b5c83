#pragma once

#include "models/evidence_folder.h"

#include <QDateTime>
#include <QFrame>

#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;
class ThumbnailGrid;

// One evidence folder in the history: badge, script, relative date, image count and size; for a
// run with a record also its outcome, exit code, length and revision, and the number of search
// matches in its console when a search is shown. Buttons open the console, run it again, write
// its report, open and delete the folder. Clicking anywhere else expands or collapses it; the
// thumbnails are made the first time it expands, so a long history costs nothing until then.
class EvidenceFolderCard : public QFrame {
    Q_OBJECT

public:
    // `matchCount`: how often the shown search text occurs in the run's console, when searching.
    EvidenceFolderCard(EvidenceFolder folder, const QDateTime &now, std::optional<int> matchCount = std::nullopt,
                       QWidget *parent = nullptr);

    const EvidenceFolder &folder() const { return m_folder; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The thumbnail grid once the card has been expanded (nullptr before, or without images).
    ThumbnailGrid *thumbnailGrid() const { return m_grid; }

Q_SIGNALS:
    void openFolderRequested(const EvidenceFolder &folder);
    void deleteRequested(const EvidenceFolder &folder);
    void consoleRequested(const EvidenceFolder &folder);
    void repeatRequested(const EvidenceFolder &folder);
    // "Comparar con la anterior": this run against the previous run of its script.
    void compareRequested(const EvidenceFolder &folder);
    // The run's script into quarantine, or out of it.
    void quarantineRequested(const EvidenceFolder &folder);
    // `choosePlace`: the user picks where the report goes; else it goes into the folder and opens.
    void reportRequested(const EvidenceFolder &folder, bool choosePlace);
    void thumbnailClicked(const EvidenceFolder &folder, int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildHeader(const QDateTime &now, std::optional<int> matchCount);
    QWidget *buildRunLine(std::optional<int> matchCount);
    QWidget *buildContent();

    EvidenceFolder m_folder;
    bool m_expanded = false;
    QWidget *m_content = nullptr;
    ThumbnailGrid *m_grid = nullptr;
    QVBoxLayout *m_layout = nullptr;
};
