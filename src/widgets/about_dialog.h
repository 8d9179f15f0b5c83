#pragma once

#include "ui/scrim_dialog.h"
#include <QList>

// One line of the about dialog's list of news.
struct ChangelogItem {
    QString icon;
    QString text;
};

// "Acerca de": the application's name, version and what this version brings.
class AboutDialog : public ScrimDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    static QList<ChangelogItem> changelog();

private:
    QWidget *buildChangelogItem(const ChangelogItem &item);
};
