#include "screens/screen_factory.h"

#include "providers/app_state_provider.h"
#include "screens/execution_screen.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// A destination whose screen is not part of the application yet shows its title.
QWidget *buildEmptyPage(const QString &title, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    auto *label = new QLabel(title, page);
    label->setProperty("role", QStringLiteral("title"));
    layout->addWidget(label);
    layout->addStretch();
    return page;
}
} // namespace

QWidget *ScreenFactory::build(int destination, AppStateProvider &state, QWidget *parent)
{
    switch (destination) {
    case 1: return buildEmptyPage(QStringLiteral("Historial de Evidencias"), parent);
    case 2: return buildEmptyPage(QStringLiteral("Configuración de Git"), parent);
    default: return new ExecutionScreen(state, parent);
    }
}
