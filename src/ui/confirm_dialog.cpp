/*
 * Asks a yes-or-no question in a modal dialog that lives on the stack for one call. ask() first
 * records its texts, then looks for a preset answer, and only without one builds the window and
 * blocks in exec(). The preset answer and the last texts are function-local statics, shared by the
 * whole process.
 */
#include "ui/confirm_dialog.h"

#include "ui/style_role.h"

#include "ui/scrim_dialog.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Empty means that no answer is waiting, which keeps a preset "no" distinct from no preset at all.
std::optional<bool> &nextAnswer()
{
    static std::optional<bool> answer;
    return answer;
}

ConfirmDialog::Texts &lastTexts()
{
    static ConfirmDialog::Texts texts;
    return texts;
}
} // namespace

QString ConfirmDialog::variantFor(Tone tone)
{
    switch (tone) {
    case Tone::warning: return QStringLiteral("warning");
    case Tone::danger: return QStringLiteral("danger");
    case Tone::neutral: break;
    }
    return QStringLiteral("filled");
}

bool ConfirmDialog::ask(QWidget *parent, const Texts &texts)
{
    // Recorded before the early return, so lastQuestion() also works when a preset answer is used.
    lastTexts() = texts;
    // The exchange empties the slot while reading it, so one preset serves one question. The
    // condition tests whether an answer is present, not its value: a preset false enters the
    // branch and is returned as false.
    if (const std::optional<bool> answer = std::exchange(nextAnswer(), std::nullopt))
        return *answer;

    ScrimDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("confirmDialog"));
    dialog.setWindowTitle(texts.title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    if (!texts.icon.isEmpty()) {
        auto *icon = new QLabel(&dialog);
        icon->setObjectName(QStringLiteral("confirmIcon"));
        icon->setPixmap(Theme::iconPixmap(texts.icon, Theme::colors().warning, 26, true));
        titleRow->addWidget(icon);
    }
    auto *title = new QLabel(texts.title, &dialog);
    StyleRoles::set(title, StyleRole::heading);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto *message = new QLabel(texts.message, &dialog);
    message->setObjectName(QStringLiteral("confirmMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);
    // Left to right "Cancelar" then the confirm button, on every platform (a button box would
    // follow the desktop's order instead). Tab reaches them in that order.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(texts.cancelText, &dialog);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    Theme::setStyleProperty(cancel, "variant", QStringLiteral("text"));
    auto *confirm = new QPushButton(texts.confirmText, &dialog);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    Theme::setStyleProperty(confirm, "variant", variantFor(texts.tone));
    (texts.cancelIsDefault ? cancel : confirm)->setDefault(true);
    // In a dialog a focused push button takes over as the default one, so the focus has to go to
    // the cancel button as well for Enter to answer no.
    if (texts.cancelIsDefault)
        cancel->setFocus(Qt::OtherFocusReason);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    dialog.setMinimumWidth(380);
    // Any result other than Accepted counts as no. The widgets made above are children of the
    // dialog and are destroyed with it on return.
    return dialog.exec() == QDialog::Accepted;
}

void ConfirmDialog::setNextAnswer(bool answer)
{
    nextAnswer() = answer;
}

// Returns a copy, so a later ask() does not change what the caller holds.
ConfirmDialog::Texts ConfirmDialog::lastQuestion()
{
    return lastTexts();
}
