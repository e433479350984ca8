#pragma once
// The command line of kivzip: what each command takes and how it is parsed.
#include <QString>
#include <QStringList>
#include <optional>

namespace kivcli {

// Exit codes of our own, above every job status the control reports (those are
// passed through unchanged: 0 to 18 for zip jobs, 0 to 82 for unzip jobs).
enum ExitCode : int {
    kExitUsage = 100,         // the command line is wrong
    kExitMethodFailed = 101,  // the control's method failed without a completion event
    kExitPromptFailed = 102,  // a password was needed and none could be read
};

enum class Command { Help, Version, List, Extract, Create };
enum class OverwriteMode { Ask, Always, Never };

struct Options {
    Command command = Command::Help;
    QString archive;
    QStringList paths;  // extract: entry names; create: files or one folder
    bool quiet = false;
    bool json = false;
    // extract
    QString folder;  // empty: the current folder
    bool junkPaths = false;
    OverwriteMode overwrite = OverwriteMode::Ask;
    // create
    bool recurse = false;
    bool update = false;
    int level = 6;
    QString comment;
    QString include;
    bool encrypt = false;
    // passwords: -P on the command line, or read from standard input
    std::optional<QString> password;
    bool passwordFromStdin = false;
};

struct ParseResult {
    Options options;
    QString error;  // non-empty: a usage error to print
};

ParseResult ParseCommandLine(const QStringList &arguments);

QString HelpText();

}  // namespace kivcli
