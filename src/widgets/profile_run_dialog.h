#pragma once

#include "models/available_script.h"
#include "models/test_profile.h"

#include "ui/scrim_dialog.h"

#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// "Ejecutar con perfiles": one script and any number of test-data profiles, each to become a tab
// of its own. Damaged profile files are listed with their error and cannot be chosen. "Abrir
// pestañas" is enabled while at least one profile is checked.
class ProfileRunDialog : public ScrimDialog {
    Q_OBJECT

public:
    ProfileRunDialog(const QList<AvailableScript> &scripts, const ProfileListing &profiles, QWidget *parent = nullptr);

    // The script chosen (its name) once accepted.
    QString chosenScriptName() const;
    // The profiles checked, in list order.
    QStringList chosenProfileNames() const;

    // Chooses as a user does (tests): the script by name, each profile by name; false when the
    // dialog offers no such script or profile.
    bool chooseScript(const QString &name);
    bool checkProfile(const QString &name, bool checked = true);

private:
    void updateOpenButton();

    QList<AvailableScript> m_scripts;
    QComboBox *m_scriptPicker;
    QListWidget *m_profileList;
    QLabel *m_countLabel;
    QPushButton *m_openButton = nullptr;
};
