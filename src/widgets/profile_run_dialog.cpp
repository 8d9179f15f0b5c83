/*
 * Lets the user pick one script and tick the profiles to run it with. The constructor fills both
 * lists and connects the ticks to updateOpenButton, which recounts the ticked rows and enables the
 * open button. The choices live in the widgets themselves: the chosen... methods read them back,
 * and chooseScript and checkProfile set them from code. Damaged profiles are listed with their
 * error but cannot be ticked.
 */
#include "widgets/profile_run_dialog.h"

#include "ui/style_role.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// Holds the bare profile name, so that lookups do not depend on the text shown in the row.
constexpr int profileNameRole = Qt::UserRole;
constexpr int visibleRows = 8;
} // namespace

ProfileRunDialog::ProfileRunDialog(const QList<AvailableScript> &scripts, const ProfileListing &profiles, QWidget *parent)
    : ScrimDialog(parent),
      m_scripts(scripts),
      m_scriptPicker(new QComboBox(this)),
      m_profileList(new QListWidget(this)),
      m_countLabel(new QLabel(this))
{
    setObjectName(u"profileRunDialog"_s);
    setWindowTitle(u"Ejecutar con perfiles"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);

    layout->addLayout(headingRow(u"tune"_s, u"Ejecutar con perfiles"_s));
    auto *hint = new QLabel(u"Se abre una pestaña por perfil, todas con el mismo script."_s, this);
    StyleRoles::set(hint, StyleRole::secondary);
    hint->setWordWrap(true);
    layout->addWidget(hint);

    auto *scriptCaption = new QLabel(u"Script"_s, this);
    scriptCaption->setObjectName(u"fieldLabel"_s);
    m_scriptPicker->setObjectName(u"scriptPicker"_s);
    m_scriptPicker->setAccessibleName(u"Script"_s);
    // The display name is what the user sees; the script's name travels as item data, for
    // chosenScriptName and chooseScript.
    for (const AvailableScript &script : scripts)
        m_scriptPicker->addItem(Theme::icon(u"code"_s, Theme::colors().primary), script.displayName, script.name);
    scriptCaption->setBuddy(m_scriptPicker);
    layout->addWidget(scriptCaption);
    layout->addWidget(m_scriptPicker);

    auto *profilesCaption = new QLabel(u"Perfiles"_s, this);
    profilesCaption->setObjectName(u"fieldLabel"_s);
    m_profileList->setObjectName(u"profileList"_s);
    m_profileList->setAccessibleName(u"Perfiles"_s);
    for (const TestProfile &profile : profiles.profiles) {
        auto *item = new QListWidgetItem(profile.name, m_profileList);
        item->setData(profileNameRole, profile.name);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // A row gets a check box only once it has a check state; the flag alone draws none.
        item->setCheckState(Qt::Unchecked);
        const PassengerConfig &passenger = profile.config.passenger;
        // One arg call with all values fills the places in a single pass, so a "%1" inside a name
        // is not replaced in turn.
        item->setToolTip(u"%1 → %2 · %3 %4"_s.arg(profile.config.search.origin, profile.config.search.destination,
                                                   passenger.name, passenger.lastnames));
    }
    for (const DamagedProfile &damaged : profiles.damaged) {
        auto *item = new QListWidgetItem(Theme::icon(u"warning"_s, Theme::colors().warning),
                                         damaged.name + u" (no válido)"_s, m_profileList);
        // Without flags the row is greyed out and cannot be ticked. It has no check state either,
        // which reads as unchecked, so chosenProfileNames passes over it.
        item->setFlags(Qt::NoItemFlags);
        item->setToolTip(damaged.fileName + u": "_s + damaged.error);
    }
    // A short list takes only the height it needs; a long one scrolls. Measured once the style
    // sheet's padding applies to the rows.
    m_profileList->setSpacing(2);
    m_profileList->ensurePolished();
    // An empty list reports -1 as its row hint, so 20 is the least height assumed; the spacing
    // counts above and below. A hint of 24 gives 28 per row.
    const int rowHeight = std::max(m_profileList->sizeHintForRow(0), 20) + 2 * m_profileList->spacing();
    // Room for one row even when empty, and for eight at most: twelve profiles at 28 give 224 plus
    // the frame, and the rest scrolls.
    const int rows = std::clamp(int(m_profileList->count()), 1, visibleRows);
    m_profileList->setFixedHeight(rows * rowHeight + 2 * m_profileList->frameWidth() + 4);
    m_profileList->setMinimumWidth(360);
    // Connected after the rows are filled, because setting their check state also signals a
    // change, and updateOpenButton uses the button that is created further down.
    connect(m_profileList, &QListWidget::itemChanged, this, &ProfileRunDialog::updateOpenButton);
    // A click on the row, not only on its box, checks it.
    connect(m_profileList, &QListWidget::itemActivated, this, [](QListWidgetItem *item) {
        if (item->flags() & Qt::ItemIsUserCheckable)
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    profilesCaption->setBuddy(m_profileList);
    layout->addWidget(profilesCaption);
    layout->addWidget(m_profileList);
    m_countLabel->setObjectName(u"profileCount"_s);
    StyleRoles::set(m_countLabel, StyleRole::secondary);
    layout->addWidget(m_countLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(u"Cancelar"_s, this);
    cancel->setObjectName(u"cancelButton"_s);
    Theme::setStyleProperty(cancel, "variant", u"text"_s);
    cancel->setAutoDefault(false);
    m_openButton = new QPushButton(Theme::icon(u"play_arrow"_s, Theme::colors().onPrimary), u"Abrir pestañas"_s, this);
    m_openButton->setObjectName(u"openTabsButton"_s);
    Theme::setStyleProperty(m_openButton, "variant", u"filled"_s);
    m_openButton->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_openButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(m_openButton);
    layout->addLayout(buttons);
    // The dialog takes exactly the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Sets the starting state: nothing is ticked yet, so the open button is disabled.
    updateOpenButton();
}

QString ProfileRunDialog::chosenScriptName() const
{
    return m_scriptPicker->currentData().toString();
}

QStringList ProfileRunDialog::chosenProfileNames() const
{
    QStringList names;
    for (int row = 0; row < m_profileList->count(); ++row) {
        const QListWidgetItem *item = m_profileList->item(row);
        if (item->checkState() == Qt::Checked)
            names.append(item->data(profileNameRole).toString());
    }
    return names;
}

bool ProfileRunDialog::chooseScript(const QString &name)
{
    // findData gives -1 for an unknown name; the current choice then stays and the caller gets
    // false.
    const int index = m_scriptPicker->findData(name);
    if (index >= 0)
        m_scriptPicker->setCurrentIndex(index);
    return index >= 0;
}

bool ProfileRunDialog::checkProfile(const QString &name, bool checked)
{
    for (int row = 0; row < m_profileList->count(); ++row) {
        QListWidgetItem *item = m_profileList->item(row);
        // Damaged rows are skipped by their missing flag, and the first match ends the search. The
        // result tells whether the profile was found, not whether its tick changed; a change
        // reaches updateOpenButton through itemChanged.
        if ((item->flags() & Qt::ItemIsUserCheckable) && item->data(profileNameRole).toString() == name) {
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
            return true;
        }
    }
    return false;
}

void ProfileRunDialog::updateOpenButton()
{
    // Counted from the rows each time, so there is no separate counter to keep in step.
    const qsizetype chosen = chosenProfileNames().size();
    // Ticked profiles are not enough: with an empty script list there would be nothing to run.
    m_openButton->setEnabled(chosen > 0 && m_scriptPicker->count() > 0);
    m_countLabel->setText(chosen == 1 ? u"1 perfil elegido: 1 pestaña"_s
                                      : u"%1 perfiles elegidos: %1 pestañas"_s.arg(chosen));
}
