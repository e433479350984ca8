#pragma once
#include <QString>

namespace kivcli {

// The tool's version and the unzip engine's, as its version record reports it.
QString VersionText();

}  // namespace kivcli
