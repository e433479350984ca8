#pragma once
// Expansion of %NAME% references in a text from the process environment.
#include <QString>

namespace kiv {

// Replaces every %NAME% whose variable is set (to any value, the empty one
// included) by the variable's value. A reference to a variable that is not
// set, an empty name (%%) and a lone % are kept as they stand; the closing %
// of an unknown name may open the next reference.
QString ExpandEnvironmentReferences(QStringView text);

}  // namespace kiv
