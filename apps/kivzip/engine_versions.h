#pragma once
#include <QString>

namespace kivcli {

// The tool's version, the unzip engine's as its version record reports it,
// and the zip engine's file.
QString VersionText();

}  // namespace kivcli
