// A stand-in unzip engine for the bridge's tests: it exports the engine's two
// entry points and, instead of reading an archive, follows a script of
// callbacks to make, logging what it was handed and what the callbacks
// answered. Script and log paths come from the environment:
//   KIVZIP_ENGINE_SCRIPT  lines of commands (below); missing: no callbacks
//   KIVZIP_ENGINE_LOG     appended to on every call
// Commands, one per line, words separated by single blanks:
//   print-text TEXT           print TEXT (blanks allowed, no line end added)
//   print-fill N              print N bytes of 'x'
//   message SIZE PACKED FACTOR MONTH DAY YEAR HOUR MINUTE CRYPT CRC PATH METHOD
//                             one listing entry (listing jobs only); CRYPT is
//                             a character code
//   replace PATH              ask whether PATH may be overwritten
//   password SIZE             ask for a password with a buffer of SIZE bytes
//   service NAME              before extracting NAME; a cancel ends the job (80)
//   status N                  the job's result (default 0)
//   version MAJOR MINOR REV BETA DATE...   for UzpVersion2 (BETA "-" for none)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engines/unzip/kivunzip.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::vector<std::string> ScriptLines() {
    std::vector<std::string> lines;
    const char *path = std::getenv("KIVZIP_ENGINE_SCRIPT");
    if (path == nullptr)
        return lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

class Log {
  public:
    Log() {
        const char *path = std::getenv("KIVZIP_ENGINE_LOG");
        if (path)
            file_ = std::fopen(path, "a");
    }
    ~Log() {
        if (file_)
            std::fclose(file_);
    }
    void Line(const std::string &text) {
        if (file_)
            std::fprintf(file_, "%s\n", text.c_str());
    }

  private:
    FILE *file_ = nullptr;
};

std::string Hex(const char *bytes, size_t length) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
        out += two;
    }
    return out;
}

void LogTable(Log &log, const char *label, int32_t count, char **names) {
    log.Line(std::string(label) + "-count " + std::to_string(count));
    if (names == nullptr)
        return;
    int32_t i = 0;
    for (; i < KIVUNZIP_MAX_NAMES && names[i] != nullptr && names[i][0] != '\0'; ++i)
        log.Line(std::string(label) + " " + names[i]);
    log.Line(std::string(label) + "-end " + std::to_string(i) +
             (i < KIVUNZIP_MAX_NAMES && names[i] != nullptr ? " empty" : " null"));
    if (i + 1 < KIVUNZIP_MAX_NAMES && names[i + 1] != nullptr)
        log.Line(std::string(label) + "-slot-after-end-not-null");
}

}  // namespace

EXPORT int32_t Wiz_SingleEntryUnzip(int32_t include_count, char **include_names,
                                    int32_t exclude_count, char **exclude_names,
                                    UnzipOptions *options, UnzipCallbackTable *callbacks) {
    Log log;
    log.Line("job");
    LogTable(log, "include", include_count, include_names);
    LogTable(log, "exclude", exclude_count, exclude_names);
    const int32_t *fields = &options->extract_only_newer;
    std::string line = "options";
    for (int i = 0; i < 15; ++i) line += " " + std::to_string(fields[i]);
    log.Line(line);
    log.Line(std::string("archive ") + (options->archive_path ? options->archive_path : "(null)"));
    log.Line(std::string("folder ") +
             (options->extract_folder ? options->extract_folder : "(null)"));
    log.Line(std::string("sound ") + (callbacks->sound ? "set" : "null"));

    int32_t status = 0;
    for (const std::string &command : ScriptLines()) {
        std::istringstream words(command);
        std::string verb;
        words >> verb;
        std::string rest = command.size() > verb.size() ? command.substr(verb.size() + 1) : "";
        if (verb == "print-text") {
            std::vector<char> text(rest.begin(), rest.end());
            callbacks->print(text.data(), static_cast<uint32_t>(text.size()));
        } else if (verb == "print-fill") {
            std::vector<char> text(std::stoul(rest), 'x');
            callbacks->print(text.data(), static_cast<uint32_t>(text.size()));
        } else if (verb == "message") {
            if (!options->list_only)
                continue;  // a real engine lists only when asked
            uint32_t v[8];
            for (uint32_t &value : v) words >> value;
            int32_t crypt;
            uint32_t crc;
            std::string path, method;
            words >> crypt >> crc >> path >> method;
            callbacks->message(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], ' ', path.data(),
                               method.data(), crc, crypt);
        } else if (verb == "replace") {
            log.Line("replace " + std::to_string(callbacks->replace(rest.data())));
        } else if (verb == "password") {
            const int32_t size = std::stoi(rest);
            std::vector<char> buffer(static_cast<size_t>(size) + 16, '#');
            const int32_t answer = callbacks->password(buffer.data(), size, "Password:", "entry");
            const void *nul = std::memchr(buffer.data(), '\0', static_cast<size_t>(size));
            const size_t length = nul ? static_cast<const char *>(nul) - buffer.data() : size;
            log.Line("password " + std::to_string(answer) + " " + std::to_string(length) + " " +
                     Hex(buffer.data(), length) + (buffer[size] == '#' ? "" : " overrun"));
        } else if (verb == "service") {
            const int32_t answer = callbacks->service(rest.c_str(), 12345);
            log.Line("service " + std::to_string(answer));
            if (answer == 1)
                return 80;
        } else if (verb == "status") {
            status = std::stoi(rest);
        }
    }
    return status;
}

EXPORT void UzpVersion2(UnzipVersionInfo *info) {
    Log log;
    log.Line("version-call " + std::to_string(info->length) + " " +
             Hex(info->beta, sizeof info->beta) + " " + Hex(info->date, sizeof info->date));
    for (const std::string &command : ScriptLines()) {
        std::istringstream words(command);
        std::string verb, beta;
        unsigned major, minor, revision;
        words >> verb;
        if (verb != "version")
            continue;
        words >> major >> minor >> revision >> beta;
        std::string date;
        std::getline(words >> std::ws, date);
        info->version[3][0] = static_cast<uint8_t>(major);
        info->version[3][1] = static_cast<uint8_t>(minor);
        info->version[3][2] = static_cast<uint8_t>(revision);
        std::snprintf(info->beta, sizeof info->beta, "%s", beta == "-" ? "" : beta.c_str());
        std::snprintf(info->date, sizeof info->date, "%s", date.c_str());
    }
}
