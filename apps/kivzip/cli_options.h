#pragma once
// The command line of kivzip: what each command takes and how it is parsed.
//
// Each command's options are one table in cli_options.cpp (names, value,
// help text, and what the option sets in Options): adding an option is one
// row there and, when it carries something new, one field here.
#include <QString>
#include <QStringList>
#include <optional>

namespace kivcli {

// Exit codes of our own, above every job status the control reports (those are
// passed through: 0 to 18 for zip jobs, 0 to 82 for unzip jobs).
enum ExitCode : int {
    kExitUsage = 100,         // the command line is wrong
    kExitMethodFailed = 101,  // the control's method failed without a completion event
    kExitPromptFailed = 102,  // a password was needed and none could be read
};

enum class Command { Help, Version, List, Extract, Test, Create, Repair, Delete, Rename, Comment };
enum class OverwriteMode { Ask, Always, Never };

struct Options {
    Command command = Command::Help;
    // The command whose help was asked for (Command::Help for the overview).
    Command helpFor = Command::Help;
    QString archive;
    // extract, test, delete: entries to select; create: files and folders;
    // repair: the new archive; rename: the old and the new path; comment: the
    // text, if any
    QStringList paths;
    bool quiet = false;
    bool json = false;
    bool verbose = false;   // list: method and CRC-32 columns too; others: a line per entry
    bool progress = false;  // progress on standard error even when it is no terminal
    // extract, test
    QString folder;  // empty: the current folder
    bool junkPaths = false;
    bool toStdout = false;  // extract: the entries' bytes on standard output
    OverwriteMode overwrite = OverwriteMode::Ask;
    QStringList excludes;     // extract, test, create: patterns of what to leave out
    bool ignoreCase = false;  // extract, test: names and patterns match in any case
    int stripComponents = 0;  // extract: leading path components left out; -1: not a number
    // create
    bool recurse = false;
    bool update = false;
    bool move = false;            // the sources removed once the archive is written and read back
    bool namesFromStdin = false;  // the paths from standard input, one a line
    bool nullSeparated = false;   // ... or ended by NUL bytes
    int level = 6;
    QString comment;
    QStringList includes;  // patterns; '|' separates several in one value
    bool excludeHidden = false;
    bool storeLinks = false;
    bool encrypt = false;
    bool aes = false;      // AES instead of the traditional cipher
    int aesBits = 256;     // --aes=128|192|256; another value: refused
    int methodId = -1;     // -Z: the method's number in the format; -1: by the level; -2: unknown
    bool freshen = false;  // -f: only files newer than their entries
    bool sync = false;     // --sync: entries whose files are gone are dropped
    // A split archive of parts of this many bytes; 0: one file; -1: a size
    // that could not be read
    qint64 splitSize = 0;
    // list, extract, test: code page of names without the UTF-8 flag; 0:
    // CP437, -1: a name that is no code page (codePageName says which)
    int codePage = 0;
    QString codePageName;
    // passwords: -P on the command line, or read from standard input
    std::optional<QString> password;
    bool passwordFromStdin = false;
};

struct ParseResult {
    Options options;
    QString error;  // non-empty: a usage error to print
};

// `arguments` as QCoreApplication::arguments() gives them (program first).
ParseResult ParseCommandLine(const QStringList &arguments);

// True when create asks for what only the core library's writer does:
// a method beyond deflate, -f, --sync, AES keys of 128 or 192 bits.
bool NeedsCoreCreate(const Options &options);

// The overview (Command::Help) or one command's help.
QString HelpText(Command command);

// The archive a command means by the name given, as zip and unzip take it:
// list, extract and test try NAME, NAME.zip and NAME.ZIP; create adds .zip to
// a name without any extension unless a file of that very name exists.
QString ArchiveName(const QString &given, Command command);

// The exit statuses and what they mean, as --help and the man page list them;
// with a command's name, only those it can end with.
QString ExitStatusText(const char *command = nullptr);

}  // namespace kivcli
