#pragma once

#include <QString>

#include <optional>

class QWidget;

// A modal question with a cancel and a confirm button, closed also by a click beside it (which
// answers no, as cancelling does). Tests answer it through setNextAnswer instead of waiting for a
// window to click.
namespace ConfirmDialog {

// The colour of the confirm button: the primary colour, orange, or red.
enum class Tone { neutral, warning, danger };

struct Texts {
    QString title;
    QString message; // plain text, or rich text when it starts with a tag
    QString cancelText = QStringLiteral("Cancelar");
    QString confirmText;
    Tone tone = Tone::neutral;
    QString icon; // an icon of the embedded set shown in orange before the title; none when empty
    bool cancelIsDefault = false; // Enter answers no: for questions whose yes loses work
};

bool ask(QWidget *parent, const Texts &texts);

// The next ask() returns this answer at once without showing anything; the answer is used once.
void setNextAnswer(bool answer);
// What the last ask() showed (for tests).
Texts lastQuestion();
QString variantFor(Tone tone); // the confirm button's style variant

} // namespace ConfirmDialog
