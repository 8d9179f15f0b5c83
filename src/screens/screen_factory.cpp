#include "screens/screen_factory.h"

#include "providers/app_state_provider.h"
#include "screens/evidence_history_screen.h"
#include "screens/execution_screen.h"
#include "screens/git_settings_screen.h"

QWidget *ScreenFactory::build(int destination, AppStateProvider &state, QWidget *parent)
{
    switch (destination) {
    case 1: return new EvidenceHistoryScreen(state, parent);
    case 2: return new GitSettingsScreen(state, parent);
    default: return new ExecutionScreen(state, parent);
    }
}
