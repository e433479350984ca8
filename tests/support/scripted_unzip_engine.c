/* A stand-in unzip engine for the control's tests: instead of reading an
 * archive it follows the file named by $KIVLISTING_SCRIPT, so a test can give
 * the control values no real archive produces (sizes that do not fit a
 * percentage, exact minutes, a failing status, odd message texts).
 *
 * Script lines:
 *   status N      the job's status (listing and extraction)
 *   entry SIZE PACKED FACTOR MONTH DAY YEAR HOUR MINUTE CRYPT PATH
 *                 one listed entry; CRYPT is E or -; PATH runs to the line end
 *   say TEXT      one message printed while extracting; TEXT runs to the line
 *                 end, with \n, \r and \\ for a line feed, a carriage return
 *                 and a backslash
 * A listing reads the entry lines, an extraction the say lines. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define KIVUNZIP_BUILDING 1
#include "engines/unzip/kivunzip.h"

/* Prints TEXT with its escapes resolved, as one message. */
static void Say(const char *text, UnzipPrintFn print) {
    char message[4096];
    uint32_t length = 0;
    for (const char *c = text; *c && length < sizeof message; ++c) {
        char out = *c;
        if (*c == '\\' && c[1]) {
            ++c;
            out = *c == 'n' ? '\n' : *c == 'r' ? '\r' : *c;
        }
        message[length++] = out;
    }
    print(message, length);
}

KIVUNZIP_API int32_t Wiz_SingleEntryUnzip(int32_t include_count, char **include_names,
                                          int32_t exclude_count, char **exclude_names,
                                          UnzipOptions *options, UnzipCallbackTable *callbacks) {
    (void)include_count;
    (void)include_names;
    (void)exclude_count;
    (void)exclude_names;
    const char *script = getenv("KIVLISTING_SCRIPT");
    if (!options || !callbacks || !script)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    FILE *in = fopen(script, "r");
    if (!in)
        return KIVUNZIP_ERR_NOT_FOUND;
    int32_t status = KIVUNZIP_OK;
    char line[4096];
    while (fgets(line, sizeof line, in)) {
        line[strcspn(line, "\n")] = '\0';
        unsigned size, packed, month, day, year, hour, minute;
        int factor, used = 0;
        char crypt;
        if (sscanf(line, "status %d", &status) == 1)
            continue;
        if (strncmp(line, "say ", 4) == 0) {
            if (!options->list_only && callbacks->print)
                Say(line + 4, callbacks->print);
            continue;
        }
        if (options->list_only &&
            sscanf(line, "entry %u %u %d %u %u %u %u %u %c %n", &size, &packed, &factor, &month,
                   &day, &year, &hour, &minute, &crypt, &used) >= 9 &&
            used > 0 && callbacks->message) {
            callbacks->message(size, packed, (uint32_t)(factor & 0xFFFF), month, day, year, hour,
                               minute, ' ', line + used, (char *)"Stored", 0,
                               crypt == 'E' ? 'E' : ' ');
        }
    }
    fclose(in);
    return status;
}

KIVUNZIP_API void UzpVersion2(UnzipVersionInfo *info) {
    if (!info || info->length < sizeof *info)
        return;
    memset(info, 0, sizeof *info);
    info->length = sizeof *info;
    info->version[3][0] = 1;
}
