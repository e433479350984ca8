#pragma once
// ExtractDLL: the engine libraries carried at the end of the control's own
// file, and writing them out into the system folder.
//
// Container layout (positions 1-based, numbers 32-bit signed little-endian):
// the last 4 bytes hold the position of the first table entry (0: no table);
// an entry is payload position, payload size, the name as NUL-terminated
// 8-bit text, then 4 reserved zero bytes. An entry with a blank name, a zero
// position or a zero size ends the table.
//
// All functions run on the caller's thread and read the thread's own
// g_sControlFolder / g_sSystemFolder (runtime/control_globals.h).
#include <QString>

namespace kiv {

// File name of the control's own file, the container of the engines.
inline constexpr char kControlFileName[] = "Kiv_ZipControl.ocx";
inline constexpr char kUnzipEngineName[] = "kivunzip.dll";
inline constexpr char kZipEngineName[] = "kivzip.dll";

// Writes the payload named `name` (exact, case-sensitive match) from
// g_sControlFolder + "Kiv_ZipControl.ocx" to g_sSystemFolder + name. The bytes
// go to a temporary file in the system folder that is renamed over the final
// name only once complete, so a failure never leaves a partial engine behind.
// True when the file was written.
bool ExtractPayloadFile(const QString &name);

// The system folder with exactly one trailing separator, made when missing:
// $KIVZIP_SYSTEM_DIR when set; else the installation's engine folder
// (KIVZIP_ENGINE_SUBDIR beside the control's file) when it holds the engines
// this control carries; else this user's copy for this payload,
// $XDG_DATA_HOME/kivzip/engines/ID, where ID hashes the engines' build IDs
// (their bytes when they have none). Empty when none can be had.
QString GetSystemFolder();

// The text before its first NUL character, or the whole text when it has none.
QString TrimAtNul(const QString &text);

// Step 2 of the control's creation: sets g_sSystemFolder and writes out each
// engine library that is missing there or whose content differs from the one
// this control carries (never into the installation's folder, which is only
// chosen when it matches). A user copy it writes records the control's file
// it came from ("origin"), and the copies of control files that are gone or
// now carry other engines are removed then. Nothing is raised: the reason an engine is missing
// goes to g_sEngineProblem, which the bridge's load error then names.
void InstallEngines();

}  // namespace kiv
