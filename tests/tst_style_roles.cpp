// labels: unit gui
#include "ui/style_role.h"
#include "ui/theme.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>

// Every role a widget can be given has a rule in the style sheet: a role without one would leave
// its widget looking like any other.
class TestStyleRoles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyRoleHasAStyleRule()
    {
        const QString sheet = Theme::styleSheet();
        QStringList missing;
        for (const StyleRole role : StyleRoles::all) {
            const QString selector = QStringLiteral("[role=\"%1\"]").arg(StyleRoles::name(role));
            if (!sheet.contains(selector))
                missing.append(StyleRoles::name(role));
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("roles without a rule: ") + missing.join(u", ")));
    }

    // The sheet selects only roles that exist: a rule for a misspelt role styles nothing.
    void everyRuleNamesARole()
    {
        QStringList known;
        for (const StyleRole role : StyleRoles::all)
            known.append(StyleRoles::name(role));
        const QRegularExpression selector(QStringLiteral(R"re(\[role="(\w+)"\])re"));
        QStringList unknown;
        for (auto match = selector.globalMatch(Theme::styleSheet()); match.hasNext();) {
            const QString name = match.next().captured(1);
            if (!known.contains(name) && !unknown.contains(name))
                unknown.append(name);
        }
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("rules for unknown roles: ") + unknown.join(u", ")));
    }

    void settingARoleRestylesADrawnWidget()
    {
        qApp->setStyleSheet(Theme::styleSheet());
        QLabel label(QStringLiteral("texto"));
        label.show();
        StyleRoles::set(&label, StyleRole::secondary);
        QCOMPARE(label.property("role").toString(), QStringLiteral("secondary"));
        const QColor secondary = label.palette().color(QPalette::WindowText);
        StyleRoles::set(&label, StyleRole::strong);
        QVERIFY(label.palette().color(QPalette::WindowText) != secondary);
        StyleRoles::clear(&label);
        QVERIFY(!label.property("role").isValid());
    }
};

QTEST_MAIN(TestStyleRoles)
#include "tst_style_roles.moc"
