#pragma once
// Messages to the host's print callback. Every message starts with its verb
// ("inflating:", "skipping:", "warning:", "error:"), has no leading blanks and
// ends with a line feed; nothing else (no headers, no summaries) is printed,
// because the host counts messages to show its progress. Message levels 0
// and 1 print everything; 2 and above print errors only.
#include <string>
#include <vector>

#include "engines/unzip/kivunzip.h"

namespace kiv::unzip {

enum class MessageKind { Info, Warning, Error };

struct Message {
    MessageKind kind = MessageKind::Info;
    std::string text;  // without the final line feed
};

class Printer {
  public:
    Printer(UnzipPrintFn print, int32_t level) : print_(print), errorsOnly_(level >= 2) {}
    void Print(const Message &message) const;
    void Print(MessageKind kind, const std::string &text) const { Print(Message{kind, text}); }

  private:
    UnzipPrintFn print_;
    bool errorsOnly_;
};

}  // namespace kiv::unzip
