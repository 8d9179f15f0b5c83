#pragma once

#include <QDialog>

// The six steps that tell the user how to make a GitLab personal access token.
class TokenInstructionsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TokenInstructionsDialog(const QString &repositoryUrl, QWidget *parent = nullptr);

    // The prefix with which GitLab's personal access tokens begin.
    static QString tokenPrefix() { return QStringLiteral("glpat-"); }
    // The web address of the server that holds the repository: scheme, host (and port when the
    // address names one) and "/".
    static QString serverAddress(const QString &repositoryUrl);

private:
    QWidget *buildInstructionStep(int number, const QString &title, const QString &detail);
};
