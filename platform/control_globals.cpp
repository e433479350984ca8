#include "control_globals.h"

namespace kiv {

thread_local QString g_sControlFolder;
thread_local QString g_sSystemFolder;

}  // namespace kiv
