#pragma once
// What a zip job prints through the host's print callback: progress pieces
// (left out when quiet), whole lines, and errors (always printed).
#include <string>

#include "engines/zip/job_status.h"
#include "engines/zip/kivzip.h"

namespace kiv::zipengine {

class JobMessages {
  public:
    JobMessages(const ZipCallbackTable &callbacks, bool quiet) : cb_(callbacks), quiet_(quiet) {}

    void Piece(const std::string &text) const {
        if (!cb_.print || text.empty())
            return;
        std::string copy = text;  // the callback takes a mutable text
        cb_.print(copy.data(), uint32_t(copy.size()));
    }
    void Progress(const std::string &text) const {
        if (!quiet_)
            Piece(text);
    }
    void Line(const std::string &text) const {
        if (!quiet_)
            Piece(text + "\n");
    }
    void Error(const std::string &text) const { Piece("error: " + text + "\n"); }

    // Prints the error (unless the text is empty) and returns the status
    // that ends the job.
    JobStatus Fail(int32_t status, const std::string &text) const {
        if (!text.empty())
            Error(text);
        return JobStatus{status};
    }

  private:
    const ZipCallbackTable &cb_;
    bool quiet_;
};

}  // namespace kiv::zipengine
