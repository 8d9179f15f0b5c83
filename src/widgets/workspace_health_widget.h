#pragma once

#include "models/workspace_validation.h"

#include <QFrame>

#include <optional>

class AppStateProvider;
class BusySpinner;
class CoalescedRefresh;
class QLabel;
class QVBoxLayout;

// The strip above every screen that says whether the workspace is ready: a hint while the
// repository is not cloned, a red banner with the validation's errors, an orange one with its
// warnings, or nothing when all is well. At most one validation runs at a time, and only the
// newest answer is shown; while a newer one runs the previous answer stays on screen.
class WorkspaceHealthWidget : public QFrame {
    Q_OBJECT

public:
    enum class Banner { none, notCloned, loading, warning, error };

    explicit WorkspaceHealthWidget(AppStateProvider &state, QWidget *parent = nullptr);

    Banner banner() const { return m_banner; }
    QString title() const;
    bool isExpanded() const { return m_expanded; }
    // The validation of the newest change has finished (tests wait on it).
    bool isSettled() const { return !m_validationRunning && !m_validationPending; }

Q_SIGNALS:
    void settled();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void onStateChanged();
    void startValidation();
    void showBanner(Banner banner, const QString &title, const QStringList &entries);
    void rebuild();
    void toggleExpanded();

    AppStateProvider &m_state;
    CoalescedRefresh *m_refresh;
    bool m_expanded = false;
    bool m_validationRunning = false;
    bool m_validationPending = false;
    bool m_validationFailed = false;
    std::optional<WorkspaceValidation> m_answer;
    Banner m_banner = Banner::none;
    QString m_title;
    QStringList m_entries;
    QFrame *m_strip;
    QLabel *m_icon;
    BusySpinner *m_spinner;
    QLabel *m_titleLabel;
    QLabel *m_chevron;
    QFrame *m_list;
    QLabel *m_listLabel;
};
