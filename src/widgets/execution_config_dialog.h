#pragma once

#include "models/config_model.h"
#include "models/test_profile.h"

#include "ui/scrim_dialog.h"
#include <QHash>

#include <array>
#include <optional>

class ProfileService;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;

// The modal dialog that edits the test configuration of one execution. It changes nothing of the
// execution by itself: the caller reads savedConfig() after the dialog was accepted. The form has
// five sections of which at most one is open. Given the profile store, it also fills the form from
// a test-data profile (the picker) and keeps the form as a profile ("Guardar como perfil…"); the
// picker shows the profile whose data the form holds, "(ninguno)" once they differ.
class ExecutionConfigDialog : public ScrimDialog {
    Q_OBJECT

public:
    static constexpr int sectionCount = 5;

    explicit ExecutionConfigDialog(const ConfigModel &config, QWidget *parent = nullptr);
    // With profiles: `profileName` is the profile that `config` came from (empty for none).
    ExecutionConfigDialog(const ConfigModel &config, const ProfileService *profiles, const QString &profileName,
                          QWidget *parent = nullptr);

    // The configuration built by "Guardar"; nothing while the user has not saved.
    const std::optional<ConfigModel> &savedConfig() const { return m_savedConfig; }
    // The profile whose data the saved configuration is, unchanged; empty for none.
    const QString &savedProfileName() const { return m_savedProfileName; }
    // The profile whose data the form holds now; empty for none.
    QString shownProfileName() const;

    // The open section, or -1 when every section is closed.
    int expandedIndex() const { return m_expandedIndex; }
    // Opens section `index`, or closes it when it is the open one.
    void toggleSection(int index);

    // Validates every field of the form; when all pass, builds the new configuration and
    // accepts the dialog, otherwise shows the messages and stays open.
    void saveConfig();
    // Fills the form from the profile of this name, as choosing it in the picker does.
    void loadProfile(const QString &name);
    // Validates the form, asks for a name (and whether to replace a profile of that name) and
    // keeps the form as a profile; the dialog stays open.
    void saveAsProfile();

private:
    using Check = std::optional<QString> (*)(const QString &);

    struct Field {
        QLineEdit *edit = nullptr;
        QLabel *error = nullptr;
        QList<Check> checks;
        int section = 0;
    };

    struct Section {
        QPushButton *header = nullptr;
        QLabel *arrow = nullptr;
        QWidget *body = nullptr;
        QPropertyAnimation *animation = nullptr;
    };

    QWidget *buildHeader();
    QWidget *buildProfileBar();
    QWidget *buildForm();
    QWidget *buildFooter();
    QWidget *buildSection(int index, const QString &iconName, const QString &title, QWidget *body);
    QWidget *buildBrowserFields();
    QWidget *buildSearchFields();
    QWidget *buildPassengerFields();
    QWidget *buildPaymentFields();
    QWidget *buildLoginFields();
    QWidget *buildTextField(int section, const QString &name, const QString &label, const QString &value,
                            QList<Check> checks, const QString &hint = {});
    QCheckBox *buildSwitch(const QString &name, const QString &title, bool checked);

    void showSection(int index, bool open, bool animated);
    void updateSectionHeaders();
    void updateLoginFields();
    bool isFieldPresent(const QString &name) const;
    QString firstFailingField();
    // Shows the messages of every failing field; false when one fails (its section is opened).
    bool validateForm();
    void fillForm(const ConfigModel &config);
    void reloadProfiles();
    void syncProfilePicker();
    QString text(const QString &name) const;
    ConfigModel buildConfig() const;

    // The profile chosen, with the configuration that the form built from it.
    struct ChosenProfile {
        QString name;
        ConfigModel formConfig;
    };

    const ConfigModel m_input;
    BrowserConfig m_browser; // no control edits it: the input's, or the loaded profile's
    int m_expandedIndex = 0;
    QHash<QString, Field> m_fields;
    QStringList m_fieldOrder;
    std::array<Section, sectionCount> m_sections;
    QScrollArea *m_scrollArea = nullptr;
    QCheckBox *m_ventaAnticipada = nullptr;
    QCheckBox *m_loginEnabled = nullptr;
    QWidget *m_loginDetails = nullptr;
    std::optional<ConfigModel> m_savedConfig;
    QString m_savedProfileName;

    const ProfileService *m_profiles = nullptr;
    ProfileListing m_profileListing;
    QComboBox *m_profilePicker = nullptr;
    std::optional<ChosenProfile> m_chosenProfile;
    bool m_filling = false;
};
