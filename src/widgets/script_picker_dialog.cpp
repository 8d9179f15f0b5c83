/*
 * Lays out a title, an optional profile picker, the script list and a cancel button, and keeps the
 * chosen script's name for the caller to read after the dialog closes. Both list signals end in
 * choose(), which maps the row to a script through m_scripts; that holds because the entries are
 * added in the order of that list and must stay so. The profile is not stored: it is read from the
 * picker when asked for.
 */
#include "widgets/script_picker_dialog.h"

#include "ui/style_role.h"

#include "ui/theme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

ScriptPickerDialog::ScriptPickerDialog(const QList<AvailableScript> &scripts, QWidget *parent)
    : ScriptPickerDialog(scripts, ProfileListing{}, parent)
{
}

ScriptPickerDialog::ScriptPickerDialog(const QList<AvailableScript> &scripts, const ProfileListing &profiles,
                                       QWidget *parent)
    : ScrimDialog(parent), m_scripts(scripts), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("scriptPickerDialog"));
    setWindowTitle(QStringLiteral("Seleccionar Script"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    auto *title = new QLabel(QStringLiteral("Seleccionar Script"), this);
    StyleRoles::set(title, StyleRole::heading);
    layout->addWidget(title);

    // Without profiles m_profilePicker stays null, so the methods that use it check it first.
    if (!profiles.profiles.isEmpty()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *caption = new QLabel(QStringLiteral("Perfil:"), this);
        m_profilePicker = new QComboBox(this);
        m_profilePicker->setObjectName(QStringLiteral("profilePicker"));
        m_profilePicker->setAccessibleName(QStringLiteral("Perfil"));
        // chosenProfileName() reads the item's data, not its label, so "(ninguno)" comes back as
        // an empty name.
        m_profilePicker->addItem(QStringLiteral("(ninguno)"), QString());
        for (const TestProfile &profile : profiles.profiles)
            m_profilePicker->addItem(profile.name, profile.name);
        caption->setBuddy(m_profilePicker);
        row->addWidget(caption);
        row->addWidget(m_profilePicker, 1);
        layout->addLayout(row);
    }

    m_list->setObjectName(QStringLiteral("scriptList"));
    StyleRoles::set(m_list, StyleRole::scriptList);
    m_list->setFixedWidth(300);
    m_list->setIconSize(QSize(24, 24));
    m_list->setAccessibleName(QStringLiteral("Scripts"));
    for (const AvailableScript &script : scripts) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, script.displayName + QLatin1Char('\n') + script.fileName);
        // The item has no text of its own, as the row widget draws it, so a screen reader needs
        // the name set here.
        item->setData(Qt::AccessibleTextRole, script.displayName);
        item->setToolTip(script.fileName);
        QWidget *row = buildEntry(script);
        // The list sizes a row from its item, not from the widget placed on it; without this hint
        // the two lines of text would not get their height.
        item->setSizeHint(row->sizeHint());
        m_list->setItemWidget(item, row);
    }
    // A short list takes only the height it needs; a long one scrolls.
    const int rowHeight = m_list->sizeHintForRow(0) > 0 ? m_list->sizeHintForRow(0) : 48;
    // Room for at most eight rows, measured by the first one: at 48 pixels a row, 3 scripts take
    // 144 and 20 take 384, plus the frame and 4 spare pixels.
    m_list->setFixedHeight(std::min<int>(int(scripts.size()), 8) * rowHeight + 2 * m_list->frameWidth() + 4);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });
    // Covers the keyboard, which itemClicked does not report. Where the style activates on a
    // single click both signals come for one row, and choose() stores the same name again.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });
    layout->addWidget(m_list);

    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    Theme::setStyleProperty(cancel, "variant", QStringLiteral("text"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Keeps the dialog at its layout's size hint, so it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The entry is returned without a parent; setItemWidget() hands it over to the list.
QWidget *ScriptPickerDialog::buildEntry(const AvailableScript &script)
{
    auto *entry = new QWidget;
    // The entry covers its item, so mouse events must pass through it for the list to report a
    // click.
    entry->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QHBoxLayout(entry);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(12);
    auto *icon = new QLabel(entry);
    icon->setPixmap(Theme::iconPixmap(QStringLiteral("code"), Theme::colors().primary, 22));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new QLabel(script.displayName, entry);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    auto *subtitle = new QLabel(script.fileName, entry);
    StyleRoles::set(subtitle, StyleRole::secondary);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addWidget(icon);
    layout->addLayout(texts, 1);
    return entry;
}

QString ScriptPickerDialog::chosenProfileName() const
{
    return m_profilePicker ? m_profilePicker->currentData().toString() : QString();
}

bool ScriptPickerDialog::chooseProfile(const QString &name)
{
    // -1 stands both for no picker and for an unknown name. An empty name matches "(ninguno)" and
    // so clears the choice.
    const int index = m_profilePicker ? m_profilePicker->findData(name) : -1;
    if (index < 0)
        return false;
    m_profilePicker->setCurrentIndex(index);
    return true;
}

// A row out of range, such as the -1 for no item, leaves the dialog open. The name is stored
// before accept(), so it is there for whoever reacts to the dialog closing.
void ScriptPickerDialog::choose(int row)
{
    if (row < 0 || row >= m_scripts.size())
        return;
    m_chosen = m_scripts.at(row).name;
    accept();
}
