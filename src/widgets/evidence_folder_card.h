#pragma once

#include "models/evidence_folder.h"

#include <QDateTime>
#include <QFrame>

class QLabel;
class QToolButton;
class QVBoxLayout;
class ThumbnailGrid;

// One evidence folder in the history: badge, script, relative date, image count and size, with
// buttons that open and delete the folder. Clicking anywhere else expands or collapses it; the
// thumbnails are made the first time it expands, so a long history costs nothing until then.
class EvidenceFolderCard : public QFrame {
    Q_OBJECT

public:
    EvidenceFolderCard(EvidenceFolder folder, const QDateTime &now, QWidget *parent = nullptr);

    const EvidenceFolder &folder() const { return m_folder; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The thumbnail grid once the card has been expanded (nullptr before, or without images).
    ThumbnailGrid *thumbnailGrid() const { return m_grid; }

Q_SIGNALS:
    void openFolderRequested(const EvidenceFolder &folder);
    void deleteRequested(const EvidenceFolder &folder);
    void thumbnailClicked(const EvidenceFolder &folder, int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *buildHeader(const QDateTime &now);
    QWidget *buildContent();

    EvidenceFolder m_folder;
    bool m_expanded = false;
    QWidget *m_content = nullptr;
    ThumbnailGrid *m_grid = nullptr;
    QVBoxLayout *m_layout = nullptr;
};
