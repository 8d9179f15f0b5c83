#include "ui/confirm_dialog.h"

#include "ui/scrim_dialog.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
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
    lastTexts() = texts;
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
    title->setProperty("role", QStringLiteral("heading"));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto *message = new QLabel(texts.message, &dialog);
    message->setObjectName(QStringLiteral("confirmMessage"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto *buttons = new QDialogButtonBox(&dialog);
    auto *cancel = buttons->addButton(texts.cancelText, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("confirmCancel"));
    Theme::setStyleProperty(cancel, "variant", QStringLiteral("text"));
    auto *confirm = buttons->addButton(texts.confirmText, QDialogButtonBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    Theme::setStyleProperty(confirm, "variant", variantFor(texts.tone));
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(380);
    return dialog.exec() == QDialog::Accepted;
}

void ConfirmDialog::setNextAnswer(bool answer)
{
    nextAnswer() = answer;
}

ConfirmDialog::Texts ConfirmDialog::lastQuestion()
{
    return lastTexts();
}
