#pragma once

#include "models/available_script.h"
#include "models/execution_instance.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class AppStateProvider;
class CoalescedRefresh;
class InfoRow;
class QLayout;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class TerminalView;

// The content of one execution tab: the control panel (status line, script card, configuration
// card, run and stop buttons) beside the terminal and the evidence panel. It starts and stops
// the execution's runs; a run outlives the tab content, and its callbacks reach the application
// state by execution id, never this widget.
class ExecutionTabContent : public QWidget {
    Q_OBJECT

public:
    // At most this height (logical pixels) the control panel uses its compact size set.
    static constexpr int compactPanelHeight = 800;

    ExecutionTabContent(AppStateProvider &state, QString executionId, QWidget *parent = nullptr);

    const QString &executionId() const { return m_executionId; }
    const QList<AvailableScript> &availableScripts() const { return m_availableScripts; }
    const std::optional<AvailableScript> &selectedScript() const { return m_selectedScript; }
    bool isLoadingScripts() const { return m_isLoadingScripts; }
    bool isCompact() const { return m_compact; }

    void loadAvailableScripts();
    void executeScript();
    void stopExecution();
    void editConfiguration();
    void copyLogsToClipboard();
    void scrollTerminalToBottom();
    // Redraws now what a pending state notification would redraw on the next frame.
    void refreshNow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ScaledIcon {
        QLabel *label;
        QString name;
        QColor color;
    };

    QWidget *buildContent();
    QWidget *buildNotFound();
    QWidget *buildControlPanel();
    QWidget *buildCompactStatus();
    QWidget *buildScriptSelector();
    QWidget *buildConfigInfo();
    InfoRow *buildInfoRow(QLayout *layout, const QString &iconName, const QString &label);
    QWidget *buildActionButtons();
    QWidget *buildTerminal();
    QWidget *buildOutputColumn();
    QLabel *addIcon(QWidget *parent, const QString &name, const QColor &color);

    void refresh();
    void refreshStatus(const ExecutionInstance &execution);
    void refreshScriptCard(bool running);
    void refreshConfigInfo(const ExecutionInstance &execution);
    void refreshTerminal(const ExecutionInstance &execution);
    void applySizeSet(bool compact);
    void selectScriptAt(int index);

    AppStateProvider &m_state;
    const QString m_executionId;
    CoalescedRefresh *m_refresh = nullptr;
    QStackedLayout *m_pages = nullptr;

    QList<AvailableScript> m_availableScripts;
    std::optional<AvailableScript> m_selectedScript;
    bool m_isLoadingScripts = true;
    bool m_compact = true;

    QScrollArea *m_panelScroll = nullptr;
    QWidget *m_panel = nullptr;
    QVBoxLayout *m_panelLayout = nullptr;
    QFrame *m_statusBox = nullptr;
    QLabel *m_statusSymbol = nullptr;
    QLabel *m_statusName = nullptr;
    QLabel *m_duration = nullptr;
    QLabel *m_screenshots = nullptr;
    QWidget *m_scriptPages = nullptr;
    std::array<QWidget *, 3> m_scriptPageWidgets{};
    QComboBox *m_scriptCombo = nullptr;
    QLabel *m_configTitle = nullptr;
    QToolButton *m_editButton = nullptr;
    std::vector<InfoRow *> m_infoRows;
    InfoRow *m_profileRow = nullptr; // only for an execution that took a profile
    InfoRow *m_browserRow = nullptr;
    InfoRow *m_originRow = nullptr;
    InfoRow *m_destinationRow = nullptr;
    InfoRow *m_typeRow = nullptr;
    InfoRow *m_passengerRow = nullptr;
    InfoRow *m_emailRow = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QToolButton *m_copyButton = nullptr;
    TerminalView *m_terminal = nullptr;
    std::vector<ScaledIcon> m_scaledIcons;
    std::optional<ExecutionStatus> m_shownStatus;
};
