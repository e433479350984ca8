#pragma once
// Module-wide values of the control, one copy per host thread that uses it.
#include <QString>

namespace kiv {

// The folder of the control's own file, ending in exactly one separator.
// Set each time a control instance is created on this thread.
extern thread_local QString g_sControlFolder;

// The system folder that holds the engine libraries, ending in a separator.
// Set by the engine installation step of each control creation.
extern thread_local QString g_sSystemFolder;

// Why the engine installation of the last control creation on this thread
// left an engine missing ("cannot write the engines into DIR: Permission
// denied"); empty when it did not. The engine loader adds it to its error.
extern thread_local QString g_sEngineProblem;

}  // namespace kiv
