#include "widgets/confirm_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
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

bool ConfirmDialog::ask(QWidget *parent, const Texts &texts)
{
    lastTexts() = texts;
    if (const std::optional<bool> answer = std::exchange(nextAnswer(), std::nullopt))
        return *answer;

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("confirmDialog"));
    dialog.setWindowTitle(texts.title);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto *title = new QLabel(texts.title, &dialog);
    title->setProperty("role", QStringLiteral("heading"));
    auto *message = new QLabel(texts.message, &dialog);
    message->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(message);
    auto *buttons = new QDialogButtonBox(&dialog);
    auto *cancel = buttons->addButton(texts.cancelText, QDialogButtonBox::RejectRole);
    cancel->setProperty("variant", QStringLiteral("text"));
    auto *confirm = buttons->addButton(texts.confirmText, QDialogButtonBox::AcceptRole);
    confirm->setProperty("variant", texts.destructive ? QStringLiteral("danger") : QStringLiteral("filled"));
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
