/*
 * Polls with a timer until the front dialog is a script picker, then hands it to the answer once.
 */
#include "script_picker_answers.h"

#include "test_support.h"
#include "widgets/script_picker_dialog.h"

#include <QApplication>
#include <QListWidget>
#include <QTimer>

void ScriptPickerAnswers::onNextDialog(std::function<void(ScriptPickerDialog &)> answer)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        auto *dialog = qobject_cast<ScriptPickerDialog *>(TestSupport::frontDialog());
        if (!dialog)
            return;
        // Stopped before the answer runs, because an answer that spins the event loop would
        // otherwise let the timer fire again.
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start();
}

void ScriptPickerAnswers::chooseScriptFile(const QString &scriptFile)
{
    onNextDialog([scriptFile](ScriptPickerDialog &dialog) {
        const auto *list = dialog.findChild<QListWidget *>(QStringLiteral("scriptList"));
        // Each entry carries "<shown name>\n<file name>".
        for (int row = 0; row < list->count(); ++row) {
            // The line break in front makes the whole file name match: "Sencillo.ts" does not
            // select "boletoSencillo.ts".
            if (list->item(row)->data(Qt::UserRole).toString().endsWith(u'\n' + scriptFile)) {
                dialog.choose(row);
                return;
            }
        }
        dialog.reject();
    });
}
