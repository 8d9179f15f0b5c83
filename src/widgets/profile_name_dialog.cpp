/*
 * Asks for a profile name and hands it back only in valid form. The constructor builds the form
 * around the suggested name, and the save button leads to confirm, which normalizes the text, has
 * TestProfile judge it, and either shows the problem and stays open or stores the name and
 * accepts. Cancelling leaves the chosen name untouched.
 */
#include "widgets/profile_name_dialog.h"

#include "models/test_profile.h"
#include "ui/style_role.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ProfileNameDialog::ProfileNameDialog(const QString &suggestedName, QWidget *parent)
    : ScrimDialog(parent), m_field(new QLineEdit(suggestedName, this)), m_error(new QLabel(this))
{
    setObjectName(u"profileNameDialog"_s);
    setWindowTitle(u"Guardar como perfil"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);

    layout->addLayout(headingRow(u"tune"_s, u"Guardar como perfil"_s));

    auto *hint = new QLabel(u"El perfil guarda estos datos de prueba con un nombre, para usarlos en otras ejecuciones."_s, this);
    hint->setWordWrap(true);
    StyleRoles::set(hint, StyleRole::secondary);
    layout->addWidget(hint);

    auto *caption = new QLabel(u"Nombre del perfil"_s, this);
    caption->setObjectName(u"fieldLabel"_s);
    m_field->setObjectName(u"profileNameField"_s);
    m_field->setAccessibleName(u"Nombre del perfil"_s);
    m_field->setMaxLength(int(TestProfile::maxNameLength) + 16); // blanks around it are dropped
    caption->setBuddy(m_field);
    m_error->setObjectName(u"profileNameError"_s);
    StyleRoles::set(m_error, StyleRole::fieldError);
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(caption);
    layout->addWidget(m_field);
    layout->addWidget(m_error);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(u"Cancelar"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    Theme::setStyleProperty(cancel, "variant", u"text"_s);
    // Otherwise this button would become the default while it has the focus, in place of the save
    // button.
    cancel->setAutoDefault(false);
    auto *save = new QPushButton(Theme::icon(u"save"_s, Theme::colors().onPrimary), u"Guardar"_s, this);
    save->setObjectName(u"saveProfileNameButton"_s);
    Theme::setStyleProperty(save, "variant", u"filled"_s);
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &ProfileNameDialog::confirm);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    // With the suggestion selected, typing replaces it and Enter accepts it as it is.
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

void ProfileNameDialog::confirm()
{
    const QString name = TestProfile::normalizedName(m_field->text());
    const std::optional<QString> problem = TestProfile::nameProblem(name);
    // Text, visibility and description are set on every attempt, so a message from an earlier
    // refusal goes away once the name is valid. The description lets screen readers announce the
    // reason at the field.
    m_error->setText(problem.value_or(QString()));
    m_error->setVisible(problem.has_value());
    m_field->setAccessibleDescription(problem.value_or(QString()));
    if (problem) {
        m_field->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Stored before accept, which signals its listeners at once; they can already read the name.
    m_chosenName = name;
    accept();
}
