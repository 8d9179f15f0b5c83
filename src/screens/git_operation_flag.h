#pragma once

#include <QObject>
#include <QPointer>

class AppStateProvider;

// The busy flag of the Git screen, kept beside the application state instead of in the screen:
// a clone started on one Git screen runs on after the user leaves it, and the next Git screen
// must not start a second operation on the same workspace until that one has ended.
class GitOperationFlag : public QObject {
    Q_OBJECT

public:
    // The one flag of this state, made on first use; it goes away with the state.
    static GitOperationFlag &of(AppStateProvider &state);

    bool isRaised() const { return m_raised; }

    // Raises the flag for the life of the scope; the scope may outlive the state.
    class Scope {
    public:
        explicit Scope(GitOperationFlag &flag);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        QPointer<GitOperationFlag> m_flag;
    };

Q_SIGNALS:
    void changed(bool raised);

private:
    explicit GitOperationFlag(QObject *parent);
    void setRaised(bool raised);

    bool m_raised = false;
};
