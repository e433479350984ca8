#include "cli_options.h"

namespace kivcli {
namespace {

// Takes the value of an option that needs one, or reports the error.
bool TakeValue(const QStringList &args, qsizetype &i, QString &value, QString &error) {
    if (i + 1 >= args.size()) {
        error = QStringLiteral("option %1 needs a value").arg(args.at(i));
        return false;
    }
    value = args.at(++i);
    return true;
}

bool ParseCommon(const QString &arg, Options &o) {
    if (arg == u"-q" || arg == u"--quiet") {
        o.quiet = true;
        return true;
    }
    if (arg == u"--password-stdin") {
        o.passwordFromStdin = true;
        return true;
    }
    return false;
}

}  // namespace

ParseResult ParseCommandLine(const QStringList &arguments) {
    ParseResult result;
    Options &o = result.options;
    QString &error = result.error;
    if (arguments.size() < 2) {
        error = QStringLiteral("no command given");
        return result;
    }
    const QString command = arguments.at(1);
    if (command == u"-h" || command == u"--help" || command == u"help") {
        o.command = Command::Help;
        return result;
    }
    if (command == u"--version" || command == u"version") {
        o.command = Command::Version;
        return result;
    }
    if (command == u"list") {
        o.command = Command::List;
    } else if (command == u"extract") {
        o.command = Command::Extract;
    } else if (command == u"create") {
        o.command = Command::Create;
    } else {
        error = QStringLiteral("unknown command '%1'").arg(command);
        return result;
    }

    bool onlyPaths = false;
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        if (onlyPaths || !arg.startsWith(u'-') || arg == u"-") {
            if (o.archive.isEmpty())
                o.archive = arg;
            else
                o.paths.append(arg);
            continue;
        }
        if (arg == u"--") {
            onlyPaths = true;
        } else if (ParseCommon(arg, o)) {
        } else if (o.command == Command::List && arg == u"--json") {
            o.json = true;
        } else if (o.command == Command::Extract && arg == u"-d") {
            if (!TakeValue(arguments, i, o.folder, error))
                return result;
        } else if (o.command != Command::List && arg == u"-j") {
            o.junkPaths = true;
        } else if (o.command == Command::Extract && arg == u"-o") {
            o.overwrite = OverwriteMode::Always;
        } else if (o.command == Command::Extract && arg == u"-n") {
            o.overwrite = OverwriteMode::Never;
        } else if (o.command != Command::List && arg == u"-P") {
            QString value;
            if (!TakeValue(arguments, i, value, error))
                return result;
            o.password = value;
        } else if (o.command == Command::Create && arg == u"-r") {
            o.recurse = true;
        } else if (o.command == Command::Create && arg == u"-u") {
            o.update = true;
        } else if (o.command == Command::Create && arg == u"-e") {
            o.encrypt = true;
        } else if (o.command == Command::Create && arg == u"-c") {
            if (!TakeValue(arguments, i, o.comment, error))
                return result;
        } else if (o.command == Command::Create && arg == u"--include") {
            if (!TakeValue(arguments, i, o.include, error))
                return result;
        } else if (o.command == Command::Create && arg.size() == 2 && arg.at(1).isDigit()) {
            o.level = arg.at(1).digitValue();
        } else {
            error = QStringLiteral("unknown option '%1' for %2").arg(arg, command);
            return result;
        }
    }
    if (o.archive.isEmpty()) {
        error = QStringLiteral("%1 needs an archive").arg(command);
    } else if (o.command == Command::Create && o.paths.isEmpty()) {
        error = QStringLiteral("create needs at least one file or folder");
    } else if (o.password && o.passwordFromStdin) {
        error = QStringLiteral("-P and --password-stdin exclude each other");
    }
    return result;
}

QString HelpText() {
    return QStringLiteral(
        "Usage:\n"
        "  kivzip list [--json] ARCHIVE\n"
        "  kivzip extract ARCHIVE [-d DIR] [-j] [-o | -n] [-P PASSWORD | --password-stdin]"
        " [NAME ...]\n"
        "  kivzip create ARCHIVE [-r] [-u] [-j] [-0 ... -9] [-c COMMENT] [--include PATTERNS]\n"
        "                [-e | -P PASSWORD | --password-stdin] PATH ...\n"
        "  kivzip --help | --version\n"
        "\n"
        "list     shows the entries with their type names; * marks an encrypted entry.\n"
        "         --json prints one JSON object per entry and line.\n"
        "extract  extracts into DIR (default: the current folder), keeping folder names\n"
        "         unless -j. -o overwrites without asking, -n never overwrites; otherwise\n"
        "         existing files are asked about on a terminal and left alone without one.\n"
        "         NAMEs select entries by file name (in any folder).\n"
        "create   a single folder is archived with its files (-r: and its subfolders;\n"
        "         --include \"*.txt|*.md\": only matching names); files are archived as\n"
        "         given (-j: without their folder names). -u replaces entries only by\n"
        "         newer files. -0 stores, -1 to -9 choose the compression level (6).\n"
        "         -c sets the archive comment. -e asks for a password twice; -P gives one\n"
        "         on the command line (visible to other users of this machine).\n"
        "-q       no progress and no messages but errors.\n"
        "\n"
        "Exit status: the status code of the job (0 is success; the codes are those of\n"
        "kiv_UnzipErrorCodes for list and extract and kiv_ZipErrorCodes for create,\n"
        "printed by name on standard error), or\n"
        "  100  the command line is wrong\n"
        "  101  the control could not run the job (for example a missing engine)\n"
        "  102  a password was needed and none could be read\n"
        "    8  (list, extract) the archive does not exist\n");
}

}  // namespace kivcli
