#pragma once

#include <QString>

#include <functional>

class ScriptPickerDialog;

// Answers to the script selection dialog, which opens after the catalogue has been read, a few
// turns of the event loop after the click that asks for it.
namespace ScriptPickerAnswers {

// Runs `answer` once the next script selection dialog is on screen.
void onNextDialog(std::function<void(ScriptPickerDialog &)> answer);
// Chooses the entry of `scriptFile` ("boletoSencillo.ts") in the next dialog; cancels it when the
// dialog lists no such script.
void chooseScriptFile(const QString &scriptFile);

} // namespace ScriptPickerAnswers
