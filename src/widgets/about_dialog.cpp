#include "widgets/about_dialog.h"

#include "ui/style_role.h"

#include "build_settings.h"
#include "services/update_service.h"
#include "ui/divider.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget *parent) : ScrimDialog(parent)
{
    const Theme::Colors &c = Theme::colors();
    setObjectName(QStringLiteral("aboutDialog"));
    setWindowTitle(QStringLiteral("Acerca de"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 12);
    layout->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    auto *titleIcon = new QLabel(this);
    titleIcon->setPixmap(Theme::iconPixmap(QStringLiteral("confirmation_number"), c.primary, 36, true));
    auto *title = new QLabel(QStringLiteral("Sendaluz - Bot de Compra de Boletos"), this);
    StyleRoles::set(title, StyleRole::heading);
    title->setWordWrap(true);
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(12);

    auto *badge = new QLabel(QStringLiteral("Versión ") + QLatin1String(BuildSettings::version), content);
    badge->setObjectName(QStringLiteral("versionBadge"));
    StyleRoles::set(badge, StyleRole::badge);
    contentLayout->addWidget(badge, 0, Qt::AlignLeft);

    auto *description = new QLabel(
        QStringLiteral("Interfaz gráfica para automatización de compra de boletos de Sendaluz usando Playwright."), content);
    description->setWordWrap(true);
    contentLayout->addWidget(description);
    auto *team = new QLabel(QStringLiteral("Desarrollado para el equipo de QA"), content);
    StyleRoles::set(team, StyleRole::note);
    contentLayout->addWidget(team);
    if (!UpdateService::buildChecksSignatures()) {
        auto *unsignedUpdates = new QLabel(
            QStringLiteral("Esta compilación no lleva clave de firma: instala las actualizaciones sin comprobar su firma."), content);
        unsignedUpdates->setObjectName(QStringLiteral("unsignedUpdatesNote"));
        unsignedUpdates->setProperty("role", QStringLiteral("note"));
        unsignedUpdates->setWordWrap(true);
        contentLayout->addWidget(unsignedUpdates);
    }

    contentLayout->addWidget(new Divider(content));

    auto *newsRow = new QHBoxLayout;
    auto *newsIcon = new QLabel(content);
    newsIcon->setPixmap(Theme::iconPixmap(QStringLiteral("new_releases"), c.warning, 20, true));
    auto *newsTitle = new QLabel(QStringLiteral("Novedades de esta versión"), content);
    StyleRoles::set(newsTitle, StyleRole::strong);
    newsRow->addWidget(newsIcon);
    newsRow->addWidget(newsTitle, 1);
    contentLayout->addLayout(newsRow);

    auto *box = new QFrame(content);
    StyleRoles::set(box, StyleRole::box);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 10, 12, 10);
    boxLayout->setSpacing(8);
    for (const ChangelogItem &item : changelog())
        boxLayout->addWidget(buildChangelogItem(item));
    contentLayout->addWidget(box);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 1);

    auto *buttons = new QDialogButtonBox(this);
    auto *close = buttons->addButton(QStringLiteral("Cerrar"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("closeButton"));
    Theme::setStyleProperty(close, "variant", QStringLiteral("text"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(460, 440);
}

QList<ChangelogItem> AboutDialog::changelog()
{
    return {
        {QStringLiteral("rocket_launch"), QStringLiteral("Versión de prueba para demostrar actualización automática")},
        {QStringLiteral("sync"), QStringLiteral("Sistema de actualización completamente funcional")},
        {QStringLiteral("done_all"), QStringLiteral("Listo para entregar al equipo de QA")},
    };
}

QWidget *AboutDialog::buildChangelogItem(const ChangelogItem &item)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(row);
    icon->setPixmap(Theme::iconPixmap(item.icon, Theme::colors().onPrimaryContainer, 16, true));
    auto *text = new QLabel(item.text, row);
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("changelogText"));
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1, Qt::AlignTop);
    return row;
}
