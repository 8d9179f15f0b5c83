#pragma once

#include <QString>
#include <QStringList>

// Builds the test repositories with real git. The server's repository (bare, at
// <projectRoot>/java/sendaluz-qa-automatizacion.git) carries these branches:
//   feature/mejoras-script-compra  Node/ and ScriptCompra/ (the usual layout)
//   develop                        the same and a file develop.txt
//   sin-node, sin-scriptcompra     one of the two folders missing
//   compilacion-rota               a compiler that fails
//   con-config                     its own config.json (repositoryConfig()) and an evidence
//                                  folder evidencias/ejemplo
//   hostileBranchName()            a name full of shell characters that git accepts
// Node/node and Node/npx are small shell scripts standing in for the repository's bundled
// Windows runtime: `npx tsc` writes one .js file beside every .ts file of its folder.
namespace GitFixtures {

inline constexpr const char *repositoryPath = "/java/sendaluz-qa-automatizacion.git";
inline constexpr const char *mainBranch = "feature/mejoras-script-compra";
inline constexpr const char *secondBranch = "develop";
QString hostileBranchName();
QByteArray repositoryConfig();

// Runs git in a folder; raises std::runtime_error with git's output when it fails.
QString git(const QStringList &arguments, const QString &folder);

// Returns the path of the bare repository.
QString createServerRepository(const QString &projectRoot);
// Commits one file on a branch of the bare repository, as another developer's push would.
void pushFile(const QString &bareRepository, const QString &branch, const QString &fileName, const QByteArray &content);

// The stand-ins for the repository's Node runtime, written into a workspace folder directly.
void writeNodeRuntime(const QString &nodeDir, bool withCompiler = true, bool compilerFails = false);

} // namespace GitFixtures
