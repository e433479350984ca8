/**
 * @file
 * kivzip_ext.h - the extension interface of the kivzip zip engine (kivzip.dll).
 *
 * Beside the entry points of kivzip.h, which keep their behaviour byte for
 * byte, the engine offers one optional export, ZpExtension, found at run time
 * as ZpVersion is. It hands out a table of functions that run jobs on a
 * context of the host's own instead of the process-wide callback table and
 * options: several jobs, on different archives, may run at once in one
 * process. A job is described by one record (ZipExtJob) with structured
 * fields, reports structured messages (ZipExtMessage) instead of printed
 * lines, and byte progress (ZipExtProgress) that may cancel it.
 *
 * Versions: ZpExtension(KIVZIP_EXT_VERSION) gives the table of that version,
 * or null when the engine does not offer it. Every record starts with its
 * size in bytes, set by whoever fills it; a later version only adds fields at
 * the end, so a host built against an older header keeps working (the fields
 * it does not know count as 0), and the engine never reads or writes beyond
 * the size it is given.
 *
 * Version 2 adds ZipExtJob::split_size (split archives) and
 * ZipExtJob::entry_folder (new entries under a folder). A version 1 engine
 * ignores what lies beyond its record, so a host that sets either asks
 * for version 2, and gets null from an engine that cannot split; a host of
 * version 1 gets the same table and its shorter records stay valid.
 *
 * Version 3 adds the methods beyond deflate (KIVZIP_METHOD_BZIP2 to
 * KIVZIP_METHOD_ZSTD) and KIVZIP_ADD_SYNC, values of fields there were. An
 * older engine refuses the methods (KIVZIP_ERR_BAD_OPTIONS) but would ignore
 * the flag, so a host that sets it asks for version 3; the records of
 * versions 1 and 2 stay valid.
 *
 * Threads:
 *   - A context runs one job at a time; run() on a context that runs a job
 *     already is refused with KIVZIP_ERR_INTERNAL. Jobs on different contexts
 *     may run at once on different threads; jobs on the same archive, from
 *     this process or others, run one after the other (the archive lock of
 *     kivzip.h).
 *   - run() is synchronous. Every callback of a job is made on the thread
 *     that called run(), from inside that call; the engine's worker threads
 *     never call back.
 *   - cancel() may be called from any thread at any time while the context
 *     exists, also from inside a callback.
 *   - No C++ exception leaves the engine; callbacks must not throw or longjmp
 *     through it.
 *
 * Text: every text is UTF-8; entry names use '/'. Texts given to callbacks
 * are NUL-terminated and valid only during the call.
 *
 * @code
 * ZpExtensionFn extension = (ZpExtensionFn)dlsym(engine, "ZpExtension");  // may be null
 * const ZipExtInterface *zip = extension ? extension(KIVZIP_EXT_VERSION) : NULL;
 * ZipExtContext *context = zip->create();
 * const char *names[] = {"docs", "notes.txt"};
 * ZipExtJob job = {sizeof job};
 * job.kind = KIVZIP_JOB_ADD;
 * job.archive = "/tmp/a.zip";
 * job.names = names;
 * job.name_count = 2;
 * job.base_dir = "/home/me/project";
 * job.recurse = KIVZIP_RECURSE_NAMED;
 * job.cipher = KIVZIP_CIPHER_AES256;
 * job.password = "secret";
 * int32_t status = zip->run(context, &job);  // KIVZIP_OK or a status code of kivzip.h
 * zip->destroy(context);
 * @endcode
 */
#ifndef KIVZIP_ENGINES_ZIP_KIVZIP_EXT_H
#define KIVZIP_ENGINES_ZIP_KIVZIP_EXT_H

#include <stddef.h>
#include <stdint.h>

#include "kivzip.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The version of the interface this header describes. */
#define KIVZIP_EXT_VERSION 3

/** @name Jobs (ZipExtJob::kind)
 * @{ */
/** Adds files to the archive, or creates it: `names` are the files and
 * folders, relative to `base_dir` or absolute. */
#define KIVZIP_JOB_ADD 1
/** Removes the entries `names` name: an entry's whole name, or a folder's
 * name with or without its '/' (which removes what is under it); with
 * KIVZIP_ADD_PATTERNS, names with wildcards are patterns ('*' crosses '/'). */
#define KIVZIP_JOB_DELETE 2
/** Renames `rename_from` to `rename_to`: one entry, or a folder with
 * everything under it. */
#define KIVZIP_JOB_RENAME 3
/** Sets the archive comment to `comment` (length 0 clears it). */
#define KIVZIP_JOB_COMMENT 4
/** @} */

/** @name Where the archive goes (ZipExtJob::sink)
 * @{ */
/** `archive` is written through a temporary file beside it that replaces it
 * once complete, under the archive lock: a failed, cancelled or killed job
 * leaves the old archive as it was. */
#define KIVZIP_SINK_PATH 0
/** The new archive is written to `fd` in order, with no seek (a pipe, a
 * socket, standard output): entries whose sizes are known only once written
 * get data descriptors. `archive`, when set, is the archive read and changed;
 * it stays as it is. The engine neither closes `fd` nor writes after run()
 * returns; on a failure the bytes written so far are no archive. */
#define KIVZIP_SINK_FD 1
/** As KIVZIP_SINK_FD, through the `write` callback. */
#define KIVZIP_SINK_CALLBACK 2
/** @} */

/** @name Flags of an add job (ZipExtJob::flags)
 * @{ */
/** `names` are wildcard patterns, not literal paths (for DELETE too). */
#define KIVZIP_ADD_PATTERNS 1
#define KIVZIP_ADD_SKIP_HIDDEN 2    /**< leave out names starting with '.' */
#define KIVZIP_ADD_NO_DIR_ENTRIES 4 /**< write no entries for folders */
#define KIVZIP_ADD_JUNK_FOLDERS 8   /**< store bare file names, without folders */
/** Version 3: entries of the archive that none of the files the job finds
 * would take (by entry name) are dropped in the same job, as `zip -FS`
 * does; with KIVZIP_MODE_UPDATE the archive then mirrors the files, and
 * with KIVZIP_MODE_FRESHEN it keeps only the entries still on disk. */
#define KIVZIP_ADD_SYNC 16
/** @} */

/** @name Which files an add job takes (ZipExtJob::mode)
 * @{ */
#define KIVZIP_MODE_ADD 0     /**< add new files, replace entries of the same name */
#define KIVZIP_MODE_UPDATE 1  /**< as ADD, but replace an entry only by a newer file */
#define KIVZIP_MODE_FRESHEN 2 /**< replace entries by newer files only, add nothing */
/** @} */

/** @name Compression methods (ZipExtJob::method)
 * @{ */
/** Deflate, and store what does not shrink. */
#define KIVZIP_METHOD_DEFAULT 0
#define KIVZIP_METHOD_STORE 1   /**< stored as it is (method 0) */
#define KIVZIP_METHOD_DEFLATE 2 /**< deflated (method 8), stored where it does not shrink */
/** Version 3 (an older engine refuses them with KIVZIP_ERR_BAD_OPTIONS). Each is stored where it
 * does not shrink (a file up to 16 MiB, compressed whole; a larger one is compressed as it is
 * read). `level` 1 to 9 maps per method: bzip2's block size of level x
 * 100 kB; LZMA's and xz's presets 1 to 9 (liblzma's, the dictionary no
 * larger than the file); Zstandard's levels 1, 2, 3, 3, 3, 3, 9, 15, 19.
 * Version needed to extract: 46 (bzip2), 63 (the others). */
#define KIVZIP_METHOD_BZIP2 3 /**< bzip2 (method 12), one bzip2 stream */
#define KIVZIP_METHOD_LZMA                                                              \
    4                        /**< LZMA (method 14): ZIP's 4-byte header, the 5 property \
                                  bytes, data with an end marker (flag bit 1) */
#define KIVZIP_METHOD_XZ 5   /**< xz (method 95), one xz stream */
#define KIVZIP_METHOD_ZSTD 6 /**< Zstandard (method 93), one frame with its content size */
/** @} */

/** @name Ciphers of new entries (ZipExtJob::cipher)
 * AES entries are WinZip AES, AE-2 (no CRC in the headers, the
 * authentication code checks them); unzip 6 and some file managers cannot
 * read them. The traditional cipher is weak but read everywhere.
 * @{ */
#define KIVZIP_CIPHER_NONE 0        /**< not encrypted */
#define KIVZIP_CIPHER_TRADITIONAL 1 /**< the traditional cipher */
#define KIVZIP_CIPHER_AES128 128    /**< WinZip AES, 128-bit keys */
#define KIVZIP_CIPHER_AES192 192    /**< WinZip AES, 192-bit keys */
#define KIVZIP_CIPHER_AES256 256    /**< WinZip AES, 256-bit keys */
/** @} */

/** @name Kinds of messages (ZipExtMessage::kind)
 * @{ */
/** The job fails: `status` is what run() returns. One per failed job, last. */
#define KIVZIP_MSG_ERROR 1
/** Something was left out and the job goes on (a file that vanished or
 * cannot be read, a link not followed); `status` is the status it gives the
 * job in the end (KIVZIP_ERR_READ), or 0 when it gives none. */
#define KIVZIP_MSG_WARNING 2
/** For the user's information (the job waits for another one on the
 * archive, a half-done append of a killed job was undone). */
#define KIVZIP_MSG_NOTE 3
/** An entry is done: `action` says what happened to it. */
#define KIVZIP_MSG_ENTRY 4
/** @} */

/** @name What happened to an entry (ZipExtMessage::action)
 * @{ */
#define KIVZIP_ACTION_ADDED 1    /**< new in the archive */
#define KIVZIP_ACTION_REPLACED 2 /**< an entry of the same name was replaced */
#define KIVZIP_ACTION_DELETED 3  /**< removed */
#define KIVZIP_ACTION_RENAMED 4  /**< renamed: `path` holds the old name */
/** @} */

/** write: takes the next bytes of the archive (KIVZIP_SINK_CALLBACK).
 * @param context ZipExtJob::context
 * @param data the bytes
 * @param size how many, never 0
 * @return 0 when all were taken, else an errno value; the job then fails
 *         with KIVZIP_ERR_WRITE */
typedef int32_t (*ZipExtWriteFn)(void *context, const void *data, size_t size);

/** A message of a job. Fields a kind does not use are 0 or "". */
typedef struct ZipExtMessage {
    uint32_t size;       /**< sizeof(ZipExtMessage) of the engine */
    int32_t kind;        /**< a KIVZIP_MSG_* value */
    int32_t status;      /**< ERROR: the job's status; WARNING: see KIVZIP_MSG_WARNING */
    int32_t error;       /**< the errno value of the failed system call, 0 when none */
    int32_t action;      /**< ENTRY: a KIVZIP_ACTION_* value */
    int32_t method;      /**< ENTRY: the ZIP method of the data (0 stored, 8 deflated, 12,
                              14, 93, 95) */
    const char *entry;   /**< the entry name the message is about, or "" */
    const char *path;    /**< the file or archive on disk it is about, or "" (RENAMED: the
                              old name) */
    const char *reason;  /**< ERROR, WARNING, NOTE: what happened, in words, without the
                              names above; "" for ENTRY */
    uint64_t entry_size; /**< ENTRY: the data's size */
    uint64_t packed;     /**< ENTRY: its size in the archive (encryption included) */
} ZipExtMessage;

/** message: one message of the job. Null: messages are dropped. */
typedef void (*ZipExtMessageFn)(void *context, const ZipExtMessage *message);

/** Progress of a job, in bytes: the bytes of the files read and of the old
 * entries copied. The engine reports at most about ten times a second, also
 * inside one large entry, and once more when every byte is done. */
typedef struct ZipExtProgress {
    uint32_t size;          /**< sizeof(ZipExtProgress) of the engine */
    uint32_t reserved;      /**< 0 */
    uint64_t done;          /**< bytes done so far */
    uint64_t total;         /**< bytes of the whole job, known once the files are found */
    uint64_t entry_done;    /**< bytes of the current entry done */
    uint64_t entry_total;   /**< the current entry's bytes (a new file's size) */
    uint64_t entries_done;  /**< entries added, replaced, deleted or renamed so far */
    uint64_t entries_total; /**< entries the job adds, replaces, deletes or renames */
    const char *entry;      /**< the current entry's name; the archive's path while the
                                 job waits for another job on it */
} ZipExtProgress;

/** progress: the job's progress. Null: the job goes on (cancel() still ends it).
 * @return KIVZIP_SERVICE_CONTINUE, or KIVZIP_SERVICE_CANCEL to end the job with
 *         KIVZIP_ERR_CANCELLED */
typedef int32_t (*ZipExtProgressFn)(void *context, const ZipExtProgress *progress);

/** A job. Zero what you do not use (`ZipExtJob job = {sizeof job};`): every
 * field's 0 is its default. The engine copies what it needs; the texts and
 * tables must stay valid until run() returns. */
typedef struct ZipExtJob {
    uint32_t size;              /**< sizeof(ZipExtJob) of the host */
    int32_t kind;               /**< a KIVZIP_JOB_* value */
    const char *archive;        /**< the archive to create or change (KIVZIP_SINK_PATH), or
                                     to read (the other sinks; null: a new archive) */
    int32_t sink;               /**< a KIVZIP_SINK_* value */
    int32_t fd;                 /**< KIVZIP_SINK_FD: the open file descriptor written to */
    ZipExtWriteFn write;        /**< KIVZIP_SINK_CALLBACK: takes the archive's bytes */
    const char *const *names;   /**< ADD: files and folders; DELETE: entries or patterns */
    uint32_t name_count;        /**< how many texts `names` holds */
    uint32_t flags;             /**< ADD: KIVZIP_ADD_* bits; DELETE: KIVZIP_ADD_PATTERNS */
    const char *base_dir;       /**< ADD: the absolute path of the folder relative names
                                     start from; required for relative names (the
                                     process's current folder is never used). Absolute
                                     names inside it are stored relative to it. */
    const char *const *include; /**< ADD: only files whose entry name or bare name
                                     matches one of these patterns are added */
    uint32_t include_count;     /**< how many `include` holds; 0: every file */
    uint32_t exclude_count;     /**< how many `exclude` holds; 0: none */
    const char *const *exclude; /**< ADD: files and folders whose entry name or bare name
                                     matches one of these patterns are left out */
    int32_t recurse;            /**< ADD: a KIVZIP_RECURSE_* value of kivzip.h (0 takes a
                                     named folder's own entry only) */
    uint32_t scan;              /**< ADD: KIVZIP_SCAN_* bits of kivzip.h;
                                     KIVZIP_SCAN_REPORT_TOTAL is not needed (the total is
                                     in ZipExtProgress) and is ignored */
    int32_t mode;               /**< ADD: a KIVZIP_MODE_* value */
    int32_t method;             /**< ADD: a KIVZIP_METHOD_* value */
    int32_t level;              /**< ADD: level 1 (fast) to 9 (small); 0: 6 */
    int32_t cipher;             /**< ADD: a KIVZIP_CIPHER_* value for the new entries */
    const char *password;       /**< ADD with a cipher: the password, not empty */
    const char *rename_from;    /**< RENAME: the entry or folder renamed */
    const char *rename_to;      /**< RENAME: its new name */
    int32_t set_comment;        /**< 1: the archive comment becomes `comment` (always so
                                     for KIVZIP_JOB_COMMENT); 0: it stays */
    uint32_t comment_length;    /**< bytes of `comment`: at most 65,535, the most the
                                     format holds (more fails with KIVZIP_ERR_COMMENT) */
    const char *comment;        /**< the comment's bytes (no NUL needed); the end
                                     record's signature "PK\5\6" may not appear in it */
    void *context;              /**< handed to every callback below */
    ZipExtMessageFn message;    /**< the job's messages; may be null */
    ZipExtProgressFn progress;  /**< the job's progress; may be null */
    /* Version 2. */
    /** KIVZIP_SINK_PATH: 0 writes one archive file; else the archive is split
     * into parts of at most this many bytes (at least KIVZIP_MIN_SPLIT_SIZE,
     * at most 4 GiB - 1), in the form zip -s writes: NAME.z01, NAME.z02, ...
     * and the last part, NAME.zip (`archive` must end in ".zip"). A header
     * never crosses the end of a part, so a part may end a little short.
     * The parts are written under temporary names and take their names once
     * the set is complete and reads back; parts of an older set of that name
     * beyond the new last one are removed. A split archive is never changed:
     * any job on one fails with KIVZIP_ERR_BAD_OPTIONS and leaves it as it
     * is (extract it and write a new archive). */
    uint64_t split_size;
    const char *entry_folder; /**< ADD: the folder inside the archive the new entries go
                                   under ("docs/2027": "a.txt" is stored as
                                   "docs/2027/a.txt"); null or "": the top. Leading,
                                   doubled and trailing '/' and "." parts are dropped;
                                   a ".." part is refused (KIVZIP_ERR_BAD_OPTIONS). */
} ZipExtJob;

/* KIVZIP_MIN_SPLIT_SIZE (kivzip.h): the smallest part. */

/** planned of ZipExtBasicHooks: how many entries the job will add, replace
 * or delete, once the files are found and before the first entry is
 * written (the number KIVZIP_SCAN_REPORT_TOTAL prints).
 * @param context ZipExtBasicHooks::context
 * @param entries the count */
typedef void (*ZipExtPlannedFn)(void *context, uint64_t entries);

/** What basic_archive hands back as calls instead of printed lines. */
typedef struct ZipExtBasicHooks {
    uint32_t size;           /**< set by the caller: sizeof(ZipExtBasicHooks) */
    uint32_t reserved;       /**< 0 */
    void *context;           /**< handed to planned */
    ZipExtPlannedFn planned; /**< with KIVZIP_SCAN_REPORT_TOTAL (option 40): the
                                  count, instead of the line "planned: N entries";
                                  null: the line */
} ZipExtBasicHooks;

/** A context: the state of one job at a time, made by create(). */
typedef struct ZipExtContext ZipExtContext;

/** The functions of the interface. */
typedef struct ZipExtInterface {
    uint32_t size;    /**< sizeof(ZipExtInterface) of the engine */
    uint32_t version; /**< the version of the table, KIVZIP_EXT_VERSION or later */
    /** Makes a context; null when out of memory. */
    ZipExtContext *(*create)(void);
    /** Ends a context made by create(); no job may run on it. Null: nothing. */
    void (*destroy)(ZipExtContext *context);
    /** Runs one job on the context, synchronously.
     * @return KIVZIP_OK or a status code of kivzip.h (KIVZIP_ERR_BAD_OPTIONS for a
     *         record that is null, too short or of an unknown kind) */
    int32_t (*run)(ZipExtContext *context, const ZipExtJob *job);
    /** Cancels the job running on the context, or the next one run on it if
     * none runs: it ends within about a second, with KIVZIP_ERR_CANCELLED,
     * leaving the old archive as it was and no temporary file. */
    void (*cancel)(ZipExtContext *context);
    /** Present when `size` covers it: a job of the basic interface, as
     * ZpInit(callbacks), ZpSetOptions(options) and ZpArchive(count,
     * archive_path, file_table) run it, every option and callback meaning
     * what it means there, but with the records of this call instead of the
     * process's (which stay as they are), so jobs on several threads run at
     * once; and with `hooks`, counts as calls instead of printed lines.
     * @param hooks may be null
     * @return ZpArchive's status */
    int32_t (*basic_archive)(const ZipOptions *options, const ZipCallbackTable *callbacks,
                             int32_t count, char *archive_path, char **file_table,
                             const ZipExtBasicHooks *hooks);
} ZipExtInterface;

/** The interface of a version.
 * @param version KIVZIP_EXT_VERSION
 * @return the engine's table (static: valid while the engine is loaded), or
 *         null when the engine does not offer that version
 * @par Example
 * @code
 * const ZipExtInterface *zip = extension(KIVZIP_EXT_VERSION);
 * if (!zip) fall_back_to_the_basic_interface();
 * @endcode */
KIVZIP_API const ZipExtInterface *ZpExtension(uint32_t version);

/** ZpExtension as the host binds it by name (hosts may leave it unbound). */
typedef const ZipExtInterface *(*ZpExtensionFn)(uint32_t version);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: the records are shared with hosts built elsewhere. */
/** @cond */
#ifdef __cplusplus
#define KIVZIP_EXT_STATIC_ASSERT static_assert
#else
#define KIVZIP_EXT_STATIC_ASSERT _Static_assert
#endif
#define KIVZIP_EXT_P sizeof(void *)
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtMessage, entry) == 24, "ZipExtMessage entry");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtMessage, entry_size) == 24 + 3 * KIVZIP_EXT_P,
                         "ZipExtMessage sizes follow the texts");
KIVZIP_EXT_STATIC_ASSERT(sizeof(ZipExtMessage) == 40 + 3 * KIVZIP_EXT_P, "ZipExtMessage size");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtProgress, done) == 8, "ZipExtProgress done");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtProgress, entry) == 56, "ZipExtProgress entry");
KIVZIP_EXT_STATIC_ASSERT(sizeof(ZipExtProgress) == 56 + KIVZIP_EXT_P, "ZipExtProgress size");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, archive) == 8, "ZipExtJob archive");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, write) == 16 + KIVZIP_EXT_P, "ZipExtJob write");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, name_count) == 16 + 3 * KIVZIP_EXT_P,
                         "ZipExtJob name_count");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, include_count) == 24 + 5 * KIVZIP_EXT_P,
                         "ZipExtJob include_count");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, recurse) == 32 + 6 * KIVZIP_EXT_P,
                         "ZipExtJob recurse");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, password) == 56 + 6 * KIVZIP_EXT_P,
                         "ZipExtJob password");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, set_comment) == 56 + 9 * KIVZIP_EXT_P,
                         "ZipExtJob set_comment");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, comment) == 64 + 9 * KIVZIP_EXT_P,
                         "ZipExtJob comment");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, split_size) == 64 + 13 * KIVZIP_EXT_P,
                         "ZipExtJob split_size follows the version 1 fields");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtJob, entry_folder) == 72 + 13 * KIVZIP_EXT_P,
                         "ZipExtJob entry_folder");
KIVZIP_EXT_STATIC_ASSERT(sizeof(ZipExtJob) == 72 + 14 * KIVZIP_EXT_P, "ZipExtJob size");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtInterface, create) == 8, "ZipExtInterface create");
KIVZIP_EXT_STATIC_ASSERT(sizeof(ZipExtInterface) == 8 + 5 * KIVZIP_EXT_P, "ZipExtInterface size");
KIVZIP_EXT_STATIC_ASSERT(offsetof(ZipExtBasicHooks, planned) == 8 + KIVZIP_EXT_P,
                         "ZipExtBasicHooks planned");
#undef KIVZIP_EXT_P
#undef KIVZIP_EXT_STATIC_ASSERT
/** @endcond */

#endif /* KIVZIP_ENGINES_ZIP_KIVZIP_EXT_H */
