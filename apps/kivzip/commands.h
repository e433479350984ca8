#pragma once
// The three jobs of the command-line host, each driving one Kiv_Zip through
// its public methods and signals. Each returns the process's exit code.
#include "cli_options.h"

class Kiv_Zip;

namespace kivcli {

int RunList(Kiv_Zip &zip, const Options &options);
int RunExtract(Kiv_Zip &zip, const Options &options);
int RunCreate(Kiv_Zip &zip, const Options &options);

// Reports a job's status on standard error (unless it is 0) and returns it as
// the exit code.
int FinishWithStatus(int status, const QString &statusText, bool quiet);

// The password of -P or --password-stdin; nothing when neither was given.
// Sets failed when standard input had no line to give.
std::optional<QString> PasswordFromOptions(const Options &options, bool &failed);

}  // namespace kivcli
