#pragma once

#include "cli/cli_arguments.h"

#include <QString>

#include <QCoroTask>

// `release keygen --out DIR`: makes a team's key pair for signing release packages: the private
// key file (kept outside the repository, readable by its owner only) and the public key that
// builds carry in SENDALUZ_UPDATE_PUBLIC_KEY.
// `release sign --key FILE ZIP`: writes ZIP.sig beside the package, the Ed25519 signature that
// installed applications check. It refuses a key whose public half this build does not carry, so
// a package is never signed with a key that its own program would not accept.
namespace ReleaseCommand {

inline const QString privateKeyFileName = QStringLiteral("sendaluz-update.key");
inline const QString publicKeyFileName = QStringLiteral("sendaluz-update.pub");

[[nodiscard]] QCoro::Task<int> run(const CliArguments &arguments, QString applicationDir);

// The steps of the two actions, each raising AppError with the reason when it cannot be done.
// Writes the two key files into `folder` (made when missing) and answers the public key in base64;
// existing key files are never replaced.
QString makeKeyPair(const QString &folder);
// Signs the package with the key of `keyFile`, checks the signature against `trustedKeys` (the
// build setting's text) and writes "<package>.sig"; answers that file's path.
QString signPackage(const QString &keyFile, const QString &packagePath, const QString &trustedKeys);

} // namespace ReleaseCommand
