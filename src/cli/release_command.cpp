/*
 * Makes key pairs for signing packages and signs packages with them. run() only checks the command
 * line and prints, while makeKeyPair and signPackage do the work and take what they need as
 * parameters. Signing goes in a fixed order: the public keys of the build, the private key, the
 * match between them, the signature, its verification, and only then the .sig file. Failures of
 * the platform layer while reading keys or signing are turned into AppError with a text for the
 * terminal.
 */
#include "cli/release_command.h"

#include "build_settings.h"
#include "cli/cli_output.h"
#include "cli/usage_error.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/release_signature.h"
#include "platform/release_signing_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A key file is a couple of short lines; a larger file is not one.
constexpr qint64 maxKeyFileBytes = 4096;

// Created, never replaced: an existing private key may be the only copy of the team's key.
void writeNewFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    // NewOnly makes the opening fail if the file exists, even one that appeared after makeKeyPair
    // looked. The permissions go with the creation, so the private key has no moment under wider
    // default rights.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, permissions))
        throw AppError(QStringLiteral("No se pudo crear el archivo '%1': %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        // The reason is taken first, because closing and removing the file reset its error state.
        const QString reason = FileIo::errorText(file);
        file.close();
        // A partial key file must not stay: a later keygen in the same folder would stop at it as
        // an existing key.
        file.remove();
        throw AppError(QStringLiteral("No se pudo escribir el archivo '%1': %2").arg(path, reason));
    }
}

ReleaseSigningKey readSigningKey(const QString &keyFile)
{
    try {
        // The size limit applies to the reading, and a PlatformError from either reading or
        // parsing gets a message that names the key file.
        return ReleaseSigningKey::fromFileText(FileIo::readAll(keyFile, maxKeyFileBytes));
    } catch (const PlatformError &error) {
        throw AppError(QStringLiteral("No se pudo leer la clave privada '%1': %2").arg(keyFile, errorText(error)));
    }
}

QList<QByteArray> buildKeys(const QString &trustedKeys)
{
    QList<QByteArray> keys;
    try {
        keys = ReleaseSignature::parsePublicKeys(trustedKeys);
    } catch (const FormatError &error) {
        throw AppError(QStringLiteral("La clave de firma de esta compilación no es válida: ") + errorText(error));
    }
    // An empty list would also fail later, since it contains no key, but signPackage would then
    // blame the private key instead of the build.
    if (keys.isEmpty())
        throw AppError(QStringLiteral("Esta compilación no lleva clave de actualizaciones (SENDALUZ_UPDATE_PUBLIC_KEY): "
                                      "no comprobaría la firma"));
    return keys;
}

} // namespace

QString ReleaseCommand::makeKeyPair(const QString &folder)
{
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("No se pudo crear la carpeta '%1'").arg(folder));
    const QString privatePath = QDir(folder).filePath(privateKeyFileName);
    const QString publicPath = QDir(folder).filePath(publicKeyFileName);
    // Both paths are checked before either is written, so an old public key alone does not end up
    // beside a new private key.
    for (const QString &path : {privatePath, publicPath}) {
        // exists() follows links and is false for one whose target is missing, so links are asked
        // about separately.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            throw AppError(QStringLiteral("Ya existe '%1': no se reemplaza una clave").arg(path));
    }
    const ReleaseSigningKey key = ReleaseSigningKey::generate();
    writeNewFile(privatePath, key.privateFileText(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    writeNewFile(publicPath, key.publicKeyText().toLatin1() + '\n',
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return key.publicKeyText();
}

QString ReleaseCommand::signPackage(const QString &keyFile, const QString &packagePath, const QString &trustedKeys)
{
    // The build's keys are checked first, so a build that carries none fails without the private
    // key being read.
    const QList<QByteArray> keys = buildKeys(trustedKeys);
    const ReleaseSigningKey key = readSigningKey(keyFile);
    // A build may carry several public keys, and the private half of whichever of them is enough
    // to sign.
    if (!keys.contains(key.publicKey()))
        throw AppError(QStringLiteral("La clave privada '%1' no corresponde a la clave pública de esta compilación "
                                      "(su clave pública es %2)")
                           .arg(keyFile, key.publicKeyText()));
    QByteArray signature;
    bool valid = false;
    try {
        signature = key.signFile(packagePath);
        // Checks the new signature against the build's keys before it is written, so a signature
        // that fails the check leaves no .sig file.
        valid = ReleaseSignature::verifyFile(signature, packagePath, keys);
    } catch (const PlatformError &error) {
        throw AppError(errorText(error));
    }
    if (!valid)
        throw AppError(QStringLiteral("La firma de '%1' no se pudo comprobar").arg(packagePath));
    // The suffix is added to the full name: app.zip gives app.zip.sig.
    const QString signaturePath = packagePath + QStringLiteral(".sig");
    FileIo::writeAll(signaturePath, ReleaseSignature::signatureText(signature));
    return signaturePath;
}

QCoro::Task<int> ReleaseCommand::run(const CliArguments &arguments, QString applicationDir)
{
    Q_UNUSED(applicationDir);
    // This loose count guarantees that first() below has an element; each action then asks for its
    // own exact count.
    arguments.requirePositionalCount(1, 2, QStringLiteral("la acción de release (keygen o sign)"));
    const QString action = arguments.positional().first();
    if (action == u"keygen") {
        arguments.requirePositionalCount(1, 1, QStringLiteral("release keygen --out CARPETA"));
        const std::optional<QString> folder = arguments.value(QStringLiteral("--out"));
        // A missing option and an empty value are refused alike, before a folder or a key is made.
        if (!folder || folder->isEmpty())
            throw UsageError(QStringLiteral("release keygen necesita --out CARPETA"));
        const QString publicKey = makeKeyPair(*folder);
        CliOutput::out(QStringLiteral("Clave privada: %1 (guárdala fuera del repositorio)")
                           .arg(QDir::toNativeSeparators(QDir(*folder).absoluteFilePath(privateKeyFileName))));
        CliOutput::out(QStringLiteral("Clave pública: %1").arg(QDir::toNativeSeparators(QDir(*folder).absoluteFilePath(publicKeyFileName))));
        CliOutput::out(QStringLiteral("SENDALUZ_UPDATE_PUBLIC_KEY=") + publicKey);
        co_return 0;
    }
    if (action == u"sign") {
        arguments.requirePositionalCount(2, 2, QStringLiteral("release sign --key ARCHIVO ZIP"));
        const std::optional<QString> keyFile = arguments.value(QStringLiteral("--key"));
        if (!keyFile || keyFile->isEmpty())
            throw UsageError(QStringLiteral("release sign necesita --key ARCHIVO"));
        CliOutput::out(signPackage(*keyFile, arguments.positional().at(1), QString::fromLatin1(BuildSettings::updatePublicKeys)));
        co_return 0;
    }
    throw UsageError(QStringLiteral("Acción desconocida de release: ") + action);
}
