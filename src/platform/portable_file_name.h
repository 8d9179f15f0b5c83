#pragma once

#include <QString>

// A file name made from a name that a user typed, one that every common file system takes as it
// is and that names the same file on all of them: Windows (NTFS, FAT), macOS and Linux. The
// stricter Windows rules are applied everywhere, so a folder of such files copied from one system
// to another keeps every file. The name says what the file holds; it must never say where the
// file goes, so no separator, drive or parent folder survives.
namespace PortableFileName {

// The longest base name made, in UTF-16 code units: with an extension it stays far below the
// 255 units of NTFS and the 255 bytes of ext4 (a unit is at most three bytes in UTF-8).
inline constexpr qsizetype maxLength = 64;

// The base name (without extension) for `name`, never empty:
// - composed to Unicode form C, so that a name typed on macOS and on Windows gives one file;
// - each character that Windows refuses in a file name (< > : " / \ | ? *) and each control
//   character becomes "_";
// - blanks and dots at its start (hidden files, "." and "..") and at its end (Windows drops them
//   silently) are dropped;
// - a name that Windows keeps for a device (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, with
//   or without an extension) gets "_" in front;
// - it is cut to maxLength units, never inside a character.
QString fromName(const QString &name);

// Whether Windows takes a file of this name for a device, whatever its extension.
bool isReservedOnWindows(const QString &fileName);

} // namespace PortableFileName
