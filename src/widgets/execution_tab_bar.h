#pragma once

#include <QHash>
#include <QTabBar>

// The strip of execution tabs. Qt measures every tab again whenever one label changes, and
// measuring a colour emoji (the status symbols) decodes its picture each time: the size of each
// label is kept, so a run that starts or ends costs one measurement instead of one per tab.
class ExecutionTabBar : public QTabBar {
    Q_OBJECT

public:
    explicit ExecutionTabBar(QWidget *parent = nullptr);

protected:
    QSize tabSizeHint(int index) const override;
    void changeEvent(QEvent *event) override;

private:
    // Everything a tab's size depends on besides the strip's font and style: its text, whether it
    // is selected (the selected label is bold), where it stands, and its buttons.
    QString sizeKey(int index) const;

    mutable QHash<QString, QSize> m_sizes;
};
