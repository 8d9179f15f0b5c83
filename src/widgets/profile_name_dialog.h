#pragma once

#include "ui/scrim_dialog.h"

#include <QString>

class QLabel;
class QLineEdit;

// "Guardar como perfil": asks the name under which the configuration is kept as a test-data
// profile. "Guardar" is refused, with the reason under the field, while the name cannot name a
// profile; the name given is normalized (blanks around it dropped).
class ProfileNameDialog : public ScrimDialog {
    Q_OBJECT

public:
    explicit ProfileNameDialog(const QString &suggestedName, QWidget *parent = nullptr);

    // The name accepted; empty while the dialog has not been accepted.
    const QString &chosenName() const { return m_chosenName; }
    // Accepts the name in the field as "Guardar" does (keyboard activation, tests).
    void confirm();

private:
    QLineEdit *m_field;
    QLabel *m_error;
    QString m_chosenName;
};
