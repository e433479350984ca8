#pragma once
// The jobs of the command-line host, each driving one Kiv_Zip through its
// public methods and signals. Each returns the process's exit code.
#include "cli_options.h"

class Kiv_Zip;

namespace kivcli {

class Reporter;

// On the core library; '-' reads the archive from standard input.
int RunList(const Options &options);
int RunExtract(const Options &options);  // extract and test
int RunCreate(Kiv_Zip &zip, const Options &options);
// Edits in place on the core library: no control needed.
int RunDelete(const Options &options);
int RunRename(const Options &options);
int RunComment(const Options &options);
// Streams (stream_commands.cpp) on the core library.
// True for '-' and for a device or FIFO given by name.
bool IsStreamArchive(const QString &path);
int RunExtractToStdout(const Options &options);
// create on the core library: to a stream, or to a file with what only the
// core's writer does (NeedsCoreCreate).
int RunCreateOnCore(const Options &options);
// Writes a new archive of a damaged one's whole entries; no control needed.
int RunRepair(const Options &options);

// Ends a job: a failing status is named with its meaning on standard error
// (with -q too) and returned as the exit code.
int FinishWithStatus(Reporter &report, int status, const QString &statusName,
                     const QString &meaning);

// What a zip status means, in plain words; empty for 0.
QString ZipStatusMeaning(int status);

// The password of -P (with a warning that others can see it) or
// --password-stdin; nothing when neither was given.
// Sets failed when standard input had no line to give.
std::optional<QString> PasswordFromOptions(const Options &options, Reporter &report, bool &failed);

}  // namespace kivcli
