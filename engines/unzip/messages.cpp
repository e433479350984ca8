#include "engines/unzip/messages.h"

namespace kiv::unzip {

Message LocalHeaderWarning(const std::string &entry, const std::string &fields) {
    return {MessageKind::Warning, "warning: " + entry + ": its local header disagrees with the " +
                                      "central directory (" + fields + "); the central " +
                                      "directory is used"};
}

void Printer::Print(const Message &message) const {
    if (errorsOnly_ && message.kind != MessageKind::Error)
        return;
    if (sink_ && *sink_) {
        (*sink_)(message);
        return;
    }
    if (!print_)
        return;
    std::string line = message.text;
    line += '\n';
    print_(line.data(), uint32_t(line.size()));
}

}  // namespace kiv::unzip
