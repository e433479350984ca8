#pragma once
// The component's title: the caption of every message box the control shows.
#include <QString>

namespace kiv {

inline QString ComponentTitle() {
    return QStringLiteral("kivzip");
}

}  // namespace kiv
