# Builds the windows-release preset and writes <output>\sendaluz-bot-<version>-windows-x86_64.zip
# holding the application folder at the archive's top level (sendaluz-bot.exe, sendaluz-bot.com, the libraries beside
# it and Qt's plugins gathered by windeployqt), and beside it the .sha256 file with the digest that
# the release publishes for the asset and, given -SigningKey, the .sig file with its signature. The
# ZIP is unpacked again and its program asked for its version before the script reports success.
#
# Run it from a "Developer PowerShell for VS 2022" (x64) with VCPKG_ROOT set:
#   powershell -ExecutionPolicy Bypass -File scripts\package.ps1 [-BuildDir DIR] [-Version X.Y.Z] [-OutputDir DIR]
#                                                                [-SigningKey FILE]
#
# The installed application's updater starts the file that has the running program's name, so the
# program in the package keeps the name sendaluz-bot.exe.
param(
    [string]$BuildDir = '',
    [string]$Version = '',
    [string]$OutputDir = '',
    [string]$WinDeployQt = '',
    [string]$SigningKey = ''
)

$ErrorActionPreference = 'Stop'
Set-StrictMode -Version Latest

$top = Split-Path -Parent $PSScriptRoot

function Resolve-Folder([string]$Given, [string]$Default) {
    if (-not $Given) { return Join-Path $top $Default }
    if ([System.IO.Path]::IsPathRooted($Given)) { return $Given }
    return Join-Path (Get-Location) $Given
}

function Invoke-Checked([string]$Program, [string[]]$Arguments) {
    & $Program @Arguments
    if ($LASTEXITCODE -ne 0) { throw "$Program $($Arguments -join ' ') ended with exit code $LASTEXITCODE" }
}

function Get-ProgramVersion([string]$Program) {
    $output = & $Program --version
    if ($LASTEXITCODE -ne 0) { throw "$Program --version ended with exit code $LASTEXITCODE" }
    return ($output | Out-String).Trim()
}

# windeployqt of the Qt the program was built with: given, from vcpkg's tree in the build folder, or on PATH.
function Find-WinDeployQt([string]$Given, [string]$BuildFolder) {
    if ($Given) { return $Given }
    $fromVcpkg = Join-Path $BuildFolder 'vcpkg_installed\x64-windows\tools\Qt6\bin\windeployqt.exe'
    if (Test-Path $fromVcpkg) { return $fromVcpkg }
    $onPath = Get-Command windeployqt.exe -ErrorAction SilentlyContinue
    if ($onPath) { return $onPath.Source }
    throw 'windeployqt.exe not found: pass -WinDeployQt or put the bin folder of Qt on PATH'
}

$BuildDir = Resolve-Folder $BuildDir 'build\windows-release'
$OutputDir = Resolve-Folder $OutputDir 'dist'
if ($SigningKey -and -not [System.IO.Path]::IsPathRooted($SigningKey)) { $SigningKey = Join-Path (Get-Location) $SigningKey }
$work = Join-Path ([System.IO.Path]::GetTempPath()) ("sendaluz-package-" + [guid]::NewGuid())
$stage = Join-Path $work 'stage'
$unpacked = Join-Path $work 'unpacked'

Push-Location $top
try {
    # Configuring every time keeps the version of an earlier call from staying in the cache.
    Invoke-Checked cmake @('--preset', 'windows-release', '-B', $BuildDir, "-DSENDALUZ_VERSION_OVERRIDE=$Version")
    Invoke-Checked cmake @('--build', $BuildDir, '--target', 'sendaluz-bot', 'sendaluz-bot-console')

    # sendaluz-bot.exe is the desktop program (no console window); sendaluz-bot.com, the same
    # program for terminals and CI, answers --version on the console.
    $program = Join-Path $BuildDir 'sendaluz-bot.exe'
    $consoleProgram = Join-Path $BuildDir 'sendaluz-bot.com'
    $builtVersion = Get-ProgramVersion $consoleProgram
    if ($Version -and $builtVersion -ne $Version) {
        throw "the program reports version '$builtVersion', not '$Version'"
    }
    $name = "sendaluz-bot-$builtVersion-windows-x86_64"

    New-Item -ItemType Directory -Force $stage, $unpacked, $OutputDir | Out-Null
    Copy-Item $program, $consoleProgram $stage
    # vcpkg copies every library the program links (Qt, QCoro, QtKeychain, libzip and theirs)
    # beside it when it builds; windeployqt then adds Qt's plugins: platforms, styles,
    # imageformats (SVG included), iconengines and the TLS backends.
    Copy-Item (Join-Path $BuildDir '*.dll') $stage
    Invoke-Checked (Find-WinDeployQt $WinDeployQt $BuildDir) @(
        '--release', '--no-translations', '--no-compiler-runtime', '--no-system-d3d-compiler', '--no-opengl-sw',
        (Join-Path $stage 'sendaluz-bot.exe'))
    # The compiler's runtime libraries, from the Visual Studio that built the program.
    if ($env:VCToolsRedistDir) {
        Copy-Item (Join-Path $env:VCToolsRedistDir 'x64\Microsoft.VC*.CRT\*.dll') $stage
    } else {
        Write-Warning 'VCToolsRedistDir is not set (not a Developer PowerShell): the package relies on the Visual C++ runtime being installed'
    }

    $zip = Join-Path $OutputDir "$name.zip"
    Remove-Item -Force -ErrorAction SilentlyContinue $zip, "$zip.sha256", "$zip.sig"
    # cmake's archiver writes "/" between folder names, which every unpacker reads; the entries are
    # the staged files themselves, so the folder sits at the archive's top level.
    $entries = Get-ChildItem -Name $stage
    Push-Location $stage
    try { Invoke-Checked cmake (@('-E', 'tar', 'cf', $zip, '--format=zip') + $entries) } finally { Pop-Location }

    # What the installed applications unpack must start on its own.
    Push-Location $unpacked
    try { Invoke-Checked cmake @('-E', 'tar', 'xf', $zip) } finally { Pop-Location }
    $unpackedVersion = Get-ProgramVersion (Join-Path $unpacked 'sendaluz-bot.com')
    if ($unpackedVersion -ne $builtVersion) {
        throw "the unpacked program reports version '$unpackedVersion', not '$builtVersion'"
    }

    # The program that was built signs with the key only if its own build carries the key's public
    # half: a package is never signed with a key that the installed applications would not accept.
    if ($SigningKey) {
        try {
            Invoke-Checked $consoleProgram @('release', 'sign', '--key', $SigningKey, $zip)
        } catch {
            Remove-Item -Force -ErrorAction SilentlyContinue $zip
            throw "the package was not signed; no ZIP was left in $OutputDir ($_)"
        }
    } else {
        Write-Warning 'no -SigningKey: the ZIP is not signed, and applications built with an update key will not install it'
    }

    # The same line as sha256sum writes: the digest in lower case, two blanks, the file name.
    $digest = (Get-FileHash -Algorithm SHA256 $zip).Hash.ToLowerInvariant()
    [System.IO.File]::WriteAllText("$zip.sha256", "$digest  $name.zip`n", [System.Text.Encoding]::ASCII)
    Write-Output $zip
    Get-Content "$zip.sha256"
    if ($SigningKey) { Write-Output "$zip.sig" }
}
finally {
    Pop-Location
    Remove-Item -Recurse -Force -ErrorAction SilentlyContinue $work
}
