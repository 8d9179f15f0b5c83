#pragma once

#include <QString>

#include <optional>

class QWidget;

// A modal question with a cancel and a confirm button. Tests answer it through setNextAnswer
// instead of waiting for a window to click.
namespace ConfirmDialog {

struct Texts {
    QString title;
    QString message;
    QString cancelText = QStringLiteral("Cancelar");
    QString confirmText;
    bool destructive = false; // the confirm button is red
};

bool ask(QWidget *parent, const Texts &texts);

// The next ask() returns this answer at once without showing anything; the answer is used once.
void setNextAnswer(bool answer);
// What the last ask() showed (for tests).
Texts lastQuestion();

} // namespace ConfirmDialog
