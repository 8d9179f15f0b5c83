#include "widgets/branch_dialog.h"

#include "ui/style_role.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BranchDialog::BranchDialog(const QString &currentBranch, QWidget *parent)
    : QDialog(parent), m_branch(new QLineEdit(currentBranch, this))
{
    setObjectName(QStringLiteral("branchDialog"));
    setWindowTitle(QStringLiteral("Cambiar de Rama"));
    setModal(true);
    setMinimumWidth(420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Cambiar de Rama"), this);
    StyleRoles::set(title, StyleRole::heading);
    layout->addWidget(title);

    auto *caption = new QLabel(QStringLiteral("Nombre de la rama"), this);
    m_branch->setObjectName(QStringLiteral("branchName"));
    m_branch->setAccessibleName(caption->text());
    caption->setBuddy(m_branch);
    layout->addWidget(caption);
    layout->addWidget(m_branch);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *change = new QPushButton(QStringLiteral("Cambiar"), this);
    change->setObjectName(QStringLiteral("changeButton"));
    change->setProperty("variant", QStringLiteral("filled"));
    change->setDefault(true);
    connect(change, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(change);
    layout->addLayout(buttons);
}

std::optional<QString> BranchDialog::ask(QWidget *parent, const QString &currentBranch)
{
    BranchDialog dialog(currentBranch, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.m_branch->text();
}
