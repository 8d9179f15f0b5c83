#pragma once

#include "models/config_model.h"

#include "ui/scrim_dialog.h"
#include <QHash>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;

// The modal dialog that edits the test configuration of one execution. It changes nothing by
// itself: the caller reads savedConfig() after the dialog was accepted. The form has five
// sections of which at most one is open.
class ExecutionConfigDialog : public ScrimDialog {
    Q_OBJECT

public:
    static constexpr int sectionCount = 5;

    explicit ExecutionConfigDialog(const ConfigModel &config, QWidget *parent = nullptr);

    // The configuration built by "Guardar"; nothing while the user has not saved.
    const std::optional<ConfigModel> &savedConfig() const { return m_savedConfig; }

    // The open section, or -1 when every section is closed.
    int expandedIndex() const { return m_expandedIndex; }
    // Opens section `index`, or closes it when it is the open one.
    void toggleSection(int index);

    // Validates every field of the form; when all pass, builds the new configuration and
    // accepts the dialog, otherwise shows the messages and stays open.
    void saveConfig();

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
    QString text(const QString &name) const;
    ConfigModel buildConfig() const;

    const ConfigModel m_input;
    int m_expandedIndex = 0;
    QHash<QString, Field> m_fields;
    QStringList m_fieldOrder;
    std::array<Section, sectionCount> m_sections;
    QScrollArea *m_scrollArea = nullptr;
    QCheckBox *m_ventaAnticipada = nullptr;
    QCheckBox *m_loginEnabled = nullptr;
    QWidget *m_loginDetails = nullptr;
    std::optional<ConfigModel> m_savedConfig;
};
