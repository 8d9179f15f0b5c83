#pragma once

#include "models/available_script.h"

#include "ui/scrim_dialog.h"
#include <QList>

#include <optional>

class QListWidget;

// "Seleccionar Script": one entry per script of the catalogue, its display name over its file
// name. Clicking an entry closes the dialog with that script; "Cancelar" or closing gives none.
class ScriptPickerDialog : public ScrimDialog {
    Q_OBJECT

public:
    explicit ScriptPickerDialog(const QList<AvailableScript> &scripts, QWidget *parent = nullptr);

    // The name of the script clicked; nothing when the dialog was cancelled.
    const std::optional<QString> &chosenScriptName() const { return m_chosen; }
    // Chooses the entry at `row` as a click does (keyboard activation, tests).
    void choose(int row);

private:
    static QWidget *buildEntry(const AvailableScript &script);

    QList<AvailableScript> m_scripts;
    QListWidget *m_list;
    std::optional<QString> m_chosen;
};
