/*
 * Maps a destination index to a newly made widget: 1 gives the evidence history, 2 and any other
 * value a page with just a title. Nothing is kept between calls, so a caller that wants to
 * preserve a screen's state must hold on to the widget.
 */
#include "screens/screen_factory.h"

#include "providers/app_state_provider.h"
#include "screens/evidence_history_screen.h"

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
    // Takes up the spare height, which keeps the title at the top.
    layout->addStretch();
    return page;
}
} // namespace

QWidget *ScreenFactory::build(int destination, AppStateProvider &state, QWidget *parent)
{
    Q_UNUSED(state);
    switch (destination) {
    case 1: return new EvidenceHistoryScreen(state, parent);
    case 2: return buildEmptyPage(QStringLiteral("Configuración de Git"), parent);
    default: return buildEmptyPage(QStringLiteral("Ejecución de Scripts"), parent);
    }
}
