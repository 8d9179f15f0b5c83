/*
 * Builds a modal help dialog entirely in its constructor: a title, a scrolling column of numbered
 * steps with a warning below them, and one button that closes it. The repository address serves
 * only to name the server in the first step. The column is filled first and measured afterwards,
 * because its wrapped height decides how high the scroll area may be.
 */
#include "widgets/token_instructions_dialog.h"

#include "ui/style_role.h"

#include "ui/theme.h"
#include "widgets/tinted_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr int contentWidth = 500;
// The least height the scroll area asks for stops growing here; longer content is reached by
// scrolling.
constexpr int maximumScrollHeight = 480;
} // namespace

TokenInstructionsDialog::TokenInstructionsDialog(const QString &repositoryUrl, QWidget *parent) : QDialog(parent)
{
    const Theme::Colors &c = Theme::colors();
    setObjectName(QStringLiteral("tokenInstructionsDialog"));
    setWindowTitle(QStringLiteral("¿Cómo generar un Token de GitLab?"));
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    auto *titleIcon = new QLabel(this);
    titleIcon->setPixmap(Theme::iconPixmap(QStringLiteral("help"), c.info, 28, true));
    auto *title = new QLabel(QStringLiteral("¿Cómo generar un Token de GitLab?"), this);
    StyleRoles::set(title, StyleRole::heading);
    title->setWordWrap(true);
    titleRow->addWidget(titleIcon, 0, Qt::AlignTop);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    // Created without a parent: the scroll area takes ownership in setWidget() below.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("tokenInstructionsContent"));
    content->setFixedWidth(contentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *intro = new QLabel(QStringLiteral("Sigue estos pasos para crear tu token de acceso personal:"), content);
    StyleRoles::set(intro, StyleRole::strong);
    intro->setWordWrap(true);
    column->addWidget(intro);

    // Title and detail of each step, in the order shown. The numbers come from the position in
    // this table, so a step can be added or moved without renumbering.
    const QString steps[][2] = {
        {QStringLiteral("Inicia sesión en GitLab"), QStringLiteral("Ve a: ") + serverAddress(repositoryUrl)},
        {QStringLiteral("Accede a tu perfil"), QStringLiteral("Haz clic en tu avatar (esquina superior derecha) → Preferences")},
        {QStringLiteral("Crea el token"), QStringLiteral("En el menú izquierdo, busca \"Access Tokens\" → Crea un nuevo token")},
        {QStringLiteral("Configura permisos"),
         QStringLiteral("Dale un nombre (ej: \"Bot QA\") y selecciona el scope \"read_repository\"")},
        {QStringLiteral("Copia el token"),
         QStringLiteral("Al crearlo, copia el token generado (empieza con ") + tokenPrefix() + QStringLiteral(")")},
        {QStringLiteral("Pégalo aquí"), QStringLiteral("Usa ese token en el campo \"Token de Acceso Personal\"")},
    };
    int number = 1;
    // The step widget has no parent when it is returned; adding it to the column gives it to
    // content.
    for (const auto &step : steps)
        column->addWidget(buildInstructionStep(number++, step[0], step[1]));

    auto *warning = new TintedBox(QStringLiteral("warning"), QStringLiteral("warning"), content);
    warning->setObjectName(QStringLiteral("tokenWarning"));
    auto *warningText = new QLabel(QStringLiteral("IMPORTANTE: Guarda el token en un lugar seguro. No podrás verlo "
                                                  "nuevamente después de crearlo."),
                                   warning);
    warningText->setWordWrap(true);
    warning->contentLayout()->addWidget(warningText);
    column->addWidget(warning);

    auto *scroll = new QScrollArea(this);
    scroll->setWidget(content);
    // The content keeps the size set here instead of following the viewport, so its width and
    // height both have to be fixed by hand.
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // Wide enough for the column and a scroll bar; as tall as the content, up to what a small
    // window leaves for it, beyond which it scrolls.
    const int wrappedHeight = column->heightForWidth(contentWidth);
    // A layout without any height-for-width item answers -1, and the plain size hint is used then.
    // The measurement has to come after the last widget is added, or that widget would be cut off.
    const int contentHeight = wrappedHeight > 0 ? wrappedHeight : content->sizeHint().height();
    content->setFixedHeight(contentHeight);
    scroll->setMinimumWidth(contentWidth + 16);
    // Content 620 high gives a minimum of 480 and a maximum of 620; content 300 high gives 300 for
    // both. The maximum keeps blank space from opening below the warning.
    scroll->setMinimumHeight(qMin(contentHeight, maximumScrollHeight));
    scroll->setMaximumHeight(contentHeight);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *understood = new QPushButton(QStringLiteral("Entendido"), this);
    understood->setObjectName(QStringLiteral("understoodButton"));
    understood->setProperty("variant", QStringLiteral("filled"));
    // Enter closes the dialog as a click on the button does.
    understood->setDefault(true);
    connect(understood, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(understood);
    layout->addLayout(buttons);
}

// Drops user info, path, query and fragment, and puts back the single slash that went with the
// path. Dropping the user info keeps a name or password written into the repository address off
// the screen. An empty address gives just "/".
QString TokenInstructionsDialog::serverAddress(const QString &repositoryUrl)
{
    const QUrl url(repositoryUrl);
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
           + QLatin1Char('/');
}

// Lays out one step as a number badge beside a title and a wrapping detail line. The number also
// goes into the object name, so each step can be found by it.
QWidget *TokenInstructionsDialog::buildInstructionStep(int number, const QString &title, const QString &detail)
{
    auto *step = new QWidget;
    step->setObjectName(QStringLiteral("instructionStep%1").arg(number));
    auto *row = new QHBoxLayout(step);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    constexpr int diameter = 28;
    auto *badge = new QLabel(QString::number(number), step);
    badge->setObjectName(QStringLiteral("stepNumber"));
    badge->setFixedSize(diameter, diameter);
    badge->setAlignment(Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, step);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    StyleRoles::set(titleLabel, StyleRole::strong);
    auto *detailLabel = new QLabel(detail, step);
    detailLabel->setObjectName(QStringLiteral("stepDetail"));
    StyleRoles::set(detailLabel, StyleRole::secondary);
    detailLabel->setWordWrap(true);
    // Lets the user copy the server address or the token prefix out of the text.
    detailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(titleLabel);
    texts->addWidget(detailLabel);
    // The texts take what the badge leaves: 500 - 28 - 12 = 460 pixels inside the dialog's column.
    row->addLayout(texts, 1);
    return step;
}
