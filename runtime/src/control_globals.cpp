#include "runtime/control_globals.h"

namespace kiv {

thread_local QString g_sControlFolder;
thread_local QString g_sSystemFolder;
thread_local QString g_sEngineProblem;

}  // namespace kiv
