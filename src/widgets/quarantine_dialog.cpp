/*
 * Asks the user for an end date and a reason and hands both back as one Answer. Control enters
 * through ask(), which first takes an answer left by setNextAnswer and otherwise runs the form
 * modally and reads its fields with answer(). The confirm button follows the reason field, so the
 * user cannot confirm while the reason is blank.
 */
#include "widgets/quarantine_dialog.h"

#include "ui/style_role.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Set by tests: whether the next ask() has an answer ready, and which.
std::optional<std::optional<QuarantineDialog::Answer>> &nextAnswer()
{
    // One slot for the whole process, with two levels. Outer empty: nothing is prepared and the
    // dialog is shown. Outer set with inner empty: a prepared cancel.
    static std::optional<std::optional<QuarantineDialog::Answer>> answer;
    return answer;
}

} // namespace

QuarantineDialog::QuarantineDialog(const QString &scriptName, const QDate &today, QWidget *parent) : QDialog(parent)
{
    setObjectName(u"quarantineDialog"_s);
    setWindowTitle(u"Poner en cuarentena"_s);
    auto *column = new QVBoxLayout(this);
    auto *intro = new QLabel(u"%1 se seguirá ejecutando y registrando, pero su fallo no contará en el código de salida "
                             "de la línea de comandos hasta el día elegido."_s.arg(scriptName), this);
    intro->setWordWrap(true);
    StyleRoles::set(intro, StyleRole::secondary);
    column->addWidget(intro);

    auto *form = new QFormLayout;
    m_until = new QDateEdit(today.addDays(7), this);
    m_until->setObjectName(u"quarantineUntil"_s);
    m_until->setAccessibleName(u"Hasta"_s);
    // Today itself stays selectable; earlier dates do not.
    m_until->setMinimumDate(today);
    m_until->setCalendarPopup(true);
    m_until->setDisplayFormat(u"dd/MM/yyyy"_s);
    m_reason = new QLineEdit(this);
    m_reason->setObjectName(u"quarantineReason"_s);
    m_reason->setAccessibleName(u"Motivo"_s);
    m_reason->setPlaceholderText(u"Por qué: el banco de pruebas rechaza tarjetas…"_s);
    form->addRow(u"Hasta:"_s, m_until);
    form->addRow(u"Motivo:"_s, m_reason);
    column->addLayout(form);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(u"Cancelar"_s, QDialogButtonBox::RejectRole);
    m_confirm = buttons->addButton(u"Poner en cuarentena"_s, QDialogButtonBox::AcceptRole);
    m_confirm->setObjectName(u"quarantineConfirm"_s);
    // textChanged fires only on a change, so the empty field's state has to be set here.
    m_confirm->setEnabled(false);
    // Spaces alone do not count as a reason; answer() trims in the same way.
    connect(m_reason, &QLineEdit::textChanged, this, [this](const QString &text) { m_confirm->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

QuarantineDialog::Answer QuarantineDialog::answer() const
{
    return {m_until->date(), m_reason->text().trimmed()};
}

std::optional<QuarantineDialog::Answer> QuarantineDialog::ask(QWidget *parent, const QString &scriptName, const QDate &today)
{
    // The exchange empties the slot, so the following call shows the dialog again. The condition
    // tests the outer level only, which lets a prepared cancel return here too.
    if (std::optional<std::optional<Answer>> ready = std::exchange(nextAnswer(), std::nullopt))
        return *ready;
    QuarantineDialog dialog(scriptName, today, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.answer();
}

void QuarantineDialog::setNextAnswer(std::optional<Answer> answer)
{
    // The assignment fills the outer level even when the answer is empty, which is how a cancel is
    // prepared.
    nextAnswer() = std::move(answer);
}
