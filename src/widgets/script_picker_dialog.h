#pragma once

#include "models/available_script.h"
#include "models/test_profile.h"

#include "ui/scrim_dialog.h"
#include <QList>

#include <optional>

class QComboBox;
class QListWidget;

// "Seleccionar Script": one entry per script of the catalogue, its display name over its file
// name. Clicking an entry closes the dialog with that script; "Cancelar" or closing gives none.
// Given the test-data profiles, a picker above the list ("Perfil: (ninguno)") chooses the profile
// the new execution starts from.
class ScriptPickerDialog : public ScrimDialog {
    Q_OBJECT

public:
    explicit ScriptPickerDialog(const QList<AvailableScript> &scripts, QWidget *parent = nullptr);
    ScriptPickerDialog(const QList<AvailableScript> &scripts, const ProfileListing &profiles, QWidget *parent = nullptr);

    // The name of the script clicked; nothing when the dialog was cancelled.
    const std::optional<QString> &chosenScriptName() const { return m_chosen; }
    // The profile chosen in the picker; empty for none.
    QString chosenProfileName() const;
    // Chooses a profile in the picker by name (tests); false when it offers none of that name.
    bool chooseProfile(const QString &name);
    // Chooses the entry at `row` as a click does (keyboard activation, tests).
    void choose(int row);

private:
    static QWidget *buildEntry(const AvailableScript &script);

    QList<AvailableScript> m_scripts;
    QListWidget *m_list;
    QComboBox *m_profilePicker = nullptr;
    std::optional<QString> m_chosen;
};
