#pragma once

#include <QStringList>
#include <QVariantMap>

// The answer of the workspace readiness check. Errors prevent running a script, warnings do not;
// both keep the order in which the check found them.
struct WorkspaceValidation {
    bool isReady = false; // true exactly when the check completed without errors
    QStringList errors;
    QStringList warnings;

    // The same answer keyed "isReady", "errors" and "warnings".
    QVariantMap toVariantMap() const
    {
        return {{QStringLiteral("isReady"), isReady},
                {QStringLiteral("errors"), errors},
                {QStringLiteral("warnings"), warnings}};
    }

    bool operator==(const WorkspaceValidation &) const = default;
};
