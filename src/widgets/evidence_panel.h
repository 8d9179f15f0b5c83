#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class AppStateProvider;
class CoalescedRefresh;
class QDialog;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class ThumbnailGrid;

// The evidence panel of one execution's tab: the screenshots in the execution's evidence folder
// as a grid of thumbnails that open the image viewer, and buttons that open the folder in the
// file explorer and save every screenshot as one ZIP archive. It lists the folder again whenever
// the execution's screenshot count or status changes; it keeps nothing else between drawings.
class EvidencePanel : public QWidget {
    Q_OBJECT

public:
    EvidencePanel(AppStateProvider &state, QString executionId, QWidget *parent = nullptr);

    // The images shown: files directly in the evidence folder with an image extension, sorted by
    // full path.
    const QStringList &imagePaths() const { return m_imagePaths; }

    // Lists the folder again and redraws when the list changed.
    void refresh();

    [[nodiscard]] QCoro::Task<void> openEvidenceFolder();
    [[nodiscard]] QCoro::Task<void> downloadEvidencesAsZip(QStringList imagePaths);
    void openImageViewer(const QStringList &imagePaths, int index);

private:
    QWidget *buildHeader();
    QWidget *buildEmptyBody();
    void onStateChanged();
    void showImages();
    void closeProgressDialog();

    AppStateProvider &m_state;
    const QString m_executionId;
    CoalescedRefresh *m_refresh = nullptr;
    int m_seenScreenshotCount = -1;
    int m_seenStatus = -1;

    QStringList m_imagePaths;
    QLabel *m_title = nullptr;
    QToolButton *m_downloadButton = nullptr;
    QToolButton *m_openFolderButton = nullptr;
    QStackedWidget *m_body = nullptr;
    QScrollArea *m_gridArea = nullptr;
    QPointer<QDialog> m_progressDialog;
};
