/**
 * @file
 * kivzip.h - public interface of the kivzip zip engine (kivzip.dll).
 *
 * The engine creates, updates, freshens and prunes ZIP archives. It is a plain
 * C shared object with four entry points for jobs and one that tells its
 * version (ZpVersion, which hosts may leave unbound); hosts load it at run
 * time by full path and bind the entry points by name (the *Fn typedefs
 * below).
 *
 * Threads:
 *   - ZpInit and ZpSetOptions store the callback table and the options for the
 *     whole process, until they are called again. ZpArchive runs one job with
 *     them, synchronously.
 *   - Every callback is made on the thread that called ZpArchive, from inside
 *     that call, in archive order; the engine's worker threads never call back.
 *   - Zip jobs must not overlap, neither on one thread nor on two: the stored
 *     table and options are process-wide. A ZpArchive call made while another
 *     one runs (from another thread, or from inside a callback) is refused with
 *     KIVZIP_ERR_INTERNAL and touches nothing. ZpInit, ZpSetOptions and
 *     ZpGetOptions must not be called while a job runs.
 *   - No C++ exception ever leaves the engine; callbacks must not throw or
 *     longjmp through it either.
 *
 * Text: every char text is NUL-terminated UTF-8; entry names use '/'.
 *
 * A host binds the engine like this (the control does the same):
 * @code
 * void *engine = dlopen("/path/to/kivzip.dll", RTLD_NOW | RTLD_LOCAL);
 * ZpInitFn init = (ZpInitFn)dlsym(engine, "ZpInit");
 * ZpSetOptionsFn set_options = (ZpSetOptionsFn)dlsym(engine, "ZpSetOptions");
 * ZpGetOptionsFn get_options = (ZpGetOptionsFn)dlsym(engine, "ZpGetOptions");
 * ZpArchiveFn archive = (ZpArchiveFn)dlsym(engine, "ZpArchive");
 * ZpVersionFn version = (ZpVersionFn)dlsym(engine, "ZpVersion");  // may be null
 * @endcode
 */
#ifndef KIVZIP_ENGINES_ZIP_KIVZIP_H
#define KIVZIP_ENGINES_ZIP_KIVZIP_H

#include <stddef.h>
#include <stdint.h>

/** Marks the entry points: exported while the engine is built
 * (KIVZIP_BUILDING), plain declarations for hosts. */
#if defined(KIVZIP_BUILDING)
#define KIVZIP_API __attribute__((visibility("default")))
#else
#define KIVZIP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Slots of the file table: at most KIVZIP_MAX_SPECS - 1 file patterns, then
 * one empty text; slots behind it may be null. */
#define KIVZIP_MAX_SPECS 1024

/** reserved44 = KIVZIP_LONG_FILE_TABLE (a value no basic host sends): the file
 * table holds `count` file patterns, any number of them, then one empty
 * text, so one job can take a command line of thousands of paths. Any other
 * value keeps the KIVZIP_MAX_SPECS table. */
#define KIVZIP_LONG_FILE_TABLE 0x4c4f4e47

/** Size of the buffer handed to the password callback, in bytes (NUL included):
 * a password keeps at most 254 bytes, which the unzip engine can give back. */
#define KIVZIP_PASSWORD_BUFFER 255

/** Size of the buffer handed to the comment callback, in bytes. Callers write
 * at most 255 bytes and a NUL; a text that is not NUL-terminated within the
 * buffer is refused with KIVZIP_ERR_COMMENT, and so is one that holds the
 * end record's signature "PK\5\6" (readers would take it for the end of
 * the archive). */
#define KIVZIP_COMMENT_BUFFER 65536

/** @name Answers of the comment and password callbacks
 * @{ */
#define KIVZIP_TEXT_GIVEN 0 /**< the buffer holds the text */
#define KIVZIP_TEXT_NONE 1  /**< no text: see ZipCommentFn and ZipPasswordFn */
/** @} */

/** @name Answers of the service callback (ZipServiceFn)
 * @{ */
#define KIVZIP_SERVICE_CONTINUE 0 /**< go on */
#define KIVZIP_SERVICE_CANCEL 1   /**< end the job (KIVZIP_ERR_CANCELLED) */
/** @} */

/** Status codes returned by ZpArchive. */
enum {
    KIVZIP_OK = 0,                 /**< success */
    KIVZIP_ERR_DAMAGED = 2,        /**< the existing archive is damaged; nothing changed */
    KIVZIP_ERR_STRUCTURE = 3,      /**< the existing archive is no ZIP archive; nothing changed */
    KIVZIP_ERR_MEMORY = 4,         /**< out of memory */
    KIVZIP_ERR_INTERNAL = 5,       /**< internal error, or a job already runs */
    KIVZIP_ERR_SPLIT = 6,          /**< the archive is split over several files and cannot be
                                        changed, or (extension) cannot be split as asked */
    KIVZIP_ERR_COMMENT = 7,        /**< the comment is too long */
    KIVZIP_ERR_TEST = 8,           /**< not produced by this engine */
    KIVZIP_ERR_CANCELLED = 9,      /**< a callback cancelled the job */
    KIVZIP_ERR_TEMP_FILE = 10,     /**< the temporary file could not be made */
    KIVZIP_ERR_SEEK = 11,          /**< a seek in the archive failed */
    KIVZIP_ERR_NOTHING_TO_DO = 12, /**< no file pattern matched anything */
    KIVZIP_ERR_FILE_MISSING = 13,  /**< a name without wildcards names no file */
    KIVZIP_ERR_WRITE = 14,         /**< writing (disk full) or reading back the archive failed */
    KIVZIP_ERR_OPEN = 15,          /**< the archive could not be opened or created */
    KIVZIP_ERR_BAD_OPTIONS = 16,   /**< invalid options, file patterns or passwords */
    KIVZIP_ERR_READ = 18           /**< an input file could not be read */
};

/** @name Values of the encrypt field
 * Hosts that know it only as a flag send 0 or 1; any other value but 2
 * counts as 1.
 * @{ */
#define KIVZIP_ENCRYPT_NONE 0        /**< no encryption */
#define KIVZIP_ENCRYPT_TRADITIONAL 1 /**< the traditional cipher, which every reader accepts */
/** WinZip AES with 256-bit keys (AE-2): far stronger, but some readers
 * (unzip 6, the file managers of some systems) cannot open such entries. */
#define KIVZIP_ENCRYPT_AES256 2
/** @} */

/** @name Values of the recursion field
 * @{ */
#define KIVZIP_RECURSE_NONE 0    /**< only the named files of the root folder */
#define KIVZIP_RECURSE_NAMED 1   /**< named folders with everything below them */
#define KIVZIP_RECURSE_MATCHED 2 /**< file patterns match names at every level */
/** @} */

/** @name Beyond the basic options: patterns (p0, p2) and scan bits (reserved40)
 * Beyond the basic options, in values a host that does not know them never
 * sends (so such a host sees the basic behaviour):
 *   - p0: '|'-separated patterns: only files whose entry name or bare
 *     name matches one are added (null or empty: every file).
 *   - p2: '|'-separated patterns: files and folders whose entry name or
 *     bare name matches one are left out (null or empty: none).
 *   - reserved40: KIVZIP_SCAN_* bits.
 *
 * With any KIVZIP_SCAN_* bit set, every link, file or folder left out on the
 * way is named in a "warning: NAME: REASON; skipped" line.
 * @{ */
#define KIVZIP_SCAN_LINKS_AS_LINKS 1 /**< store symbolic links as links, not followed */
/** A file that cannot be read, when it is found or when its data is read (a
 * large file that fails half way is taken back out of the archive whole), is
 * skipped with a "warning: NAME: REASON; skipped" line, and so is one that
 * vanished; the archive is written and the job returns KIVZIP_ERR_READ. */
#define KIVZIP_SCAN_SKIP_UNREADABLE 2
/** Recursion enters folders reached through links (never one it is already in). */
#define KIVZIP_SCAN_FOLLOW_FOLDER_LINKS 4
/** Once the files are found, before the first entry is written, the job
 * prints the line "planned: N entries": the number of entries it will add,
 * replace or delete, each with a progress line of its own ("adding: ", ...).
 * A file skipped on the way gets a warning instead, so fewer may follow.
 * A host of basic_archive (kivzip_ext.h) with a planned hook gets the count
 * as that call instead of the line. */
#define KIVZIP_SCAN_REPORT_TOTAL 8
/** Without recursion, a folder that a file-table name names or matches brings
 * its own entry and the files directly in it, not its subfolders. */
#define KIVZIP_SCAN_FOLDER_FILES 16
/** @} */

/** @name Beyond the basic options: split archives (reserved104)
 * reserved104, read as uint32_t: 0 writes one archive file, as a host that
 * does not know it gets; else the new archive is split into parts of at most
 * that many bytes, from KIVZIP_MIN_SPLIT_SIZE to 4 GiB - 1, as zip -s writes
 * them: NAME.z01, NAME.z02, ... and the last part NAME.zip, the archive's
 * path (which must end in ".zip"). A header never crosses the end of a part,
 * so a part may end a little short. The parts are written under temporary
 * names and take their names once the set is complete and reads back; parts
 * of an older set of that name beyond the new last one are removed. Another
 * size or name fails with KIVZIP_ERR_BAD_OPTIONS. A split archive is never
 * changed: every job on one fails with KIVZIP_ERR_SPLIT and leaves it as it
 * is (with or without a part size).
 * @{ */
/** The smallest part of a split archive (zip -s takes no smaller). */
#define KIVZIP_MIN_SPLIT_SIZE 65536
/** @} */

/** Options of a job. Flags are 1 (on) or 0 (off); the reserved fields are 0.
 * The comment of each field gives its byte offset in the 32-bit record that
 * this layout follows; with 8-byte pointers the integers start at 24 here. */
typedef struct ZipOptions {
    char *p0;               /**<   0: null; or include patterns (above) */
    char *root_folder;      /**<   4: folder the file patterns are relative to; null or
                                   empty: the current folder */
    char *p2;               /**<   8: null; or exclude patterns (above) */
    int32_t reserved12;     /**<  12: 0 */
    int32_t reserved16;     /**<  16: 0 */
    int32_t encrypt;        /**<  20: encrypt entries (password callback, asked twice): a
                                   KIVZIP_ENCRYPT_* value */
    int32_t system_hidden;  /**<  24: include hidden files (names starting with '.') */
    int32_t volume_label;   /**<  28: accepted and ignored on this platform */
    int32_t reserved32;     /**<  32: 0 */
    int32_t no_dir_entries; /**<  36: write no entries for folders */
    int32_t reserved40;     /**<  40: 0; or KIVZIP_SCAN_* bits (above) */
    int32_t reserved44;     /**<  44: 0; or KIVZIP_LONG_FILE_TABLE (above) */
    int32_t verbose;        /**<  48: print a summary line at the end */
    int32_t quiet;          /**<  52: print errors only */
    int32_t crlf_to_lf;     /**<  56: text files: CR LF line ends become LF */
    int32_t lf_to_crlf;     /**<  60: text files: LF line ends become CR LF */
    int32_t junk_folders;   /**<  64: store bare file names, without folders */
    int32_t allow_append;   /**<  68: add new entries in place instead of rewriting */
    int32_t reserved72;     /**<  72: 0 */
    int32_t reserved76;     /**<  76: 0 */
    int32_t delete_entries; /**<  80: remove the matching entries */
    int32_t update;         /**<  84: replace an entry only when the file is newer */
    int32_t freshen;        /**<  88: replace existing entries only, add nothing */
    int32_t reserved92;     /**<  92: 0 */
    int32_t reserved96;     /**<  96: 0 */
    int32_t comment;        /**< 100: ask the comment callback for the archive comment */
    int32_t reserved104;    /**< 104: 0; or a split archive's part size (below) */
    int32_t reserved108;    /**< 108: 0 */
    int32_t reserved112;    /**< 112: 0 */
    int32_t recurse;        /**< 116: a KIVZIP_RECURSE_* value */
    int32_t reserved120;    /**< 120: 0 */
    char level;             /**< 124: '0' (store) to '9'; 0 means '6' */
} ZipOptions;

/** print: one piece of text, `length` bytes, not NUL-terminated. Per file:
 * "adding: NAME" (or "updating: ", "freshening: ", "deleting: "), then
 * " (deflated 45%)" or " (stored 0%)" where data is written, then "\n", as
 * separate calls. Warnings are lines of their own. Null: messages are dropped.
 * @param text the text's bytes
 * @param length how many bytes
 * @return ignored (hosts return `length`) */
typedef int32_t (*ZipPrintFn)(char *text, uint32_t length);
/** comment: asked for the archive comment when option field 100 is set.
 * Null: the comment stays as it is.
 * @param buffer KIVZIP_COMMENT_BUFFER bytes, the current comment first; the
 *        new comment (NUL-terminated) goes here
 * @return KIVZIP_TEXT_GIVEN with the new comment written, or
 *         KIVZIP_TEXT_NONE to keep the comment as it is */
typedef int16_t (*ZipCommentFn)(char *buffer);
/** password: asked twice per encrypting job, to enter and to confirm; the
 * answers must agree. Null: an encrypting job fails with
 * KIVZIP_ERR_BAD_OPTIONS.
 * @param buffer where the password goes, NUL-terminated
 * @param size the buffer's size in bytes, NUL included (KIVZIP_PASSWORD_BUFFER)
 * @param prompt a text for a prompt
 * @param name a text for a prompt
 * @return KIVZIP_TEXT_GIVEN with the buffer filled, or KIVZIP_TEXT_NONE to
 *         cancel the job */
typedef int16_t (*ZipPasswordFn)(char *buffer, int32_t size, const char *prompt, const char *name);
/** service: once per file before it is compressed. Also while the job waits
 * for another job on the same archive (see ZipCallbackTable): with the
 * archive's path and size 0, about ten times a second. Null: the job goes on.
 * @param name the entry name (or the archive's path while waiting)
 * @param size the file's size (saturated at 0xFFFFFFFF); 0 while waiting
 * @return KIVZIP_SERVICE_CONTINUE, or KIVZIP_SERVICE_CANCEL to cancel the job */
typedef int32_t (*ZipServiceFn)(const char *name, uint32_t size);

/** Callbacks of the jobs. Any slot may be null: a null print drops messages, a
 * null comment leaves the comment as it is, a null password makes an
 * encrypting job fail with KIVZIP_ERR_BAD_OPTIONS, a null service goes on.
 * See the *Fn types for what each receives and answers.
 *
 * Jobs on one archive: a job that changes or creates an archive holds an
 * advisory lock on it (an open file description lock on ".NAME.kzl" beside
 * the archive's real path, removed when the job ends) from before it reads
 * the archive until the new one is in place, so jobs of other processes and
 * threads on the same archive run one after the other. A job that finds the
 * archive locked prints "waiting: ARCHIVE is in use by another job" once,
 * polls the service callback, and gives up after KIVZIP_LOCK_WAIT seconds
 * (environment; 300 when unset, 0 = do not wait) with KIVZIP_ERR_OPEN. */
typedef struct ZipCallbackTable {
    ZipPrintFn print;       /**< every message of the job */
    ZipCommentFn comment;   /**< the archive comment */
    ZipPasswordFn password; /**< the password of an encrypting job */
    ZipServiceFn service;   /**< before each file, and while waiting; may cancel */
} ZipCallbackTable;

/** Stores the callback table (copied) for the process.
 * @param callbacks the table; its slots may be null
 * @return 1, or 0 when `callbacks` is null
 * @par Example
 * @code
 * ZipCallbackTable callbacks = {print_message, NULL, ask_password, NULL};
 * init(&callbacks);
 * @endcode */
KIVZIP_API int32_t ZpInit(ZipCallbackTable *callbacks);

/** Stores the options (copied, texts included) for the process.
 * @param options the options of the jobs to come
 * @return 1, or 0 when `options` is null
 * @par Example
 * @code
 * ZipOptions options = {0};
 * options.recurse = KIVZIP_RECURSE_NAMED;
 * options.level = '9';
 * set_options(&options);
 * @endcode */
KIVZIP_API int32_t ZpSetOptions(ZipOptions *options);

/** Copies the options in force into `options`. Its text pointers point to the
 * engine's own copies, valid until the next ZpSetOptions.
 * @param options where the options go
 * @return 1, or 0 when `options` is null
 * @par Example
 * @code
 * ZipOptions current;
 * get_options(&current);
 * current.update = 1;
 * set_options(&current);
 * @endcode */
KIVZIP_API int32_t ZpGetOptions(ZipOptions *options);

/** Runs one job on `archive_path` with the file patterns in `file_table`,
 * with the callbacks and options stored before. On any failure an existing
 * archive is left byte for byte as it was.
 * @param count how many file patterns `file_table` holds. A count of
 *        KIVZIP_MAX_SPECS or more gives KIVZIP_ERR_BAD_OPTIONS, unless
 *        option field 44 is KIVZIP_LONG_FILE_TABLE (then the table has
 *        `count` + 1 slots and any count of 0 or more is taken).
 * @param archive_path the archive to create or change
 * @param file_table KIVZIP_MAX_SPECS slots: `count` names or patterns
 *        (relative to the root folder), then an empty text
 * @return a status code above: KIVZIP_OK, or the reason of the failure
 * @par Example
 * @code
 * char *files[KIVZIP_MAX_SPECS] = {"notes.txt", "docs", ""};
 * int32_t status = archive(2, "/tmp/a.zip", files);
 * @endcode */
KIVZIP_API int32_t ZpArchive(int32_t count, char *archive_path, char **file_table);

/** Version record; the caller sets `length` to sizeof(ZipVersionInfo). */
typedef struct ZipVersionInfo {
    uint32_t length;    /**< set by the caller: sizeof(ZipVersionInfo) */
    uint32_t flags;     /**< 0 */
    char beta[10];      /**< beta level, empty for a release */
    char date[20];      /**< release date, e.g. "25 Dec 2026" */
    char lib[10];       /**< version of the deflate library */
    uint8_t version[4]; /**< major, minor, patch, one spare byte (0) */
} ZipVersionInfo;

/** Fills the version record; may be called at any time, from any thread.
 * Writes nothing when `info` is null or its length is smaller than the
 * record.
 * @param info the record, its `length` set by the caller
 * @par Example
 * @code
 * ZipVersionInfo info = {sizeof info};
 * if (version) version(&info);  // info.version[0] is the major version
 * @endcode */
KIVZIP_API void ZpVersion(ZipVersionInfo *info);

/** ZpInit as the host binds it by name. */
typedef int32_t (*ZpInitFn)(ZipCallbackTable *callbacks);
/** ZpSetOptions as the host binds it by name. */
typedef int32_t (*ZpSetOptionsFn)(ZipOptions *options);
/** ZpGetOptions as the host binds it by name. */
typedef int32_t (*ZpGetOptionsFn)(ZipOptions *options);
/** ZpArchive as the host binds it by name. */
typedef int32_t (*ZpArchiveFn)(int32_t count, char *archive_path, char **file_table);
/** ZpVersion as the host binds it by name (hosts may leave it unbound). */
typedef void (*ZpVersionFn)(ZipVersionInfo *info);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: the records are shared with hosts built elsewhere. */
/** @cond */
#ifdef __cplusplus
#define KIVZIP_STATIC_ASSERT static_assert
#else
#define KIVZIP_STATIC_ASSERT _Static_assert
#endif
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, root_folder) == sizeof(char *), "ZipOptions root");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, reserved12) == 3 * sizeof(char *),
                     "ZipOptions integers follow the three texts");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, encrypt) - offsetof(ZipOptions, reserved12) == 20 - 12,
                     "ZipOptions encrypt");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, no_dir_entries) - offsetof(ZipOptions, reserved12) ==
                         36 - 12,
                     "ZipOptions no_dir_entries");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, junk_folders) - offsetof(ZipOptions, reserved12) ==
                         64 - 12,
                     "ZipOptions junk_folders");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, delete_entries) - offsetof(ZipOptions, reserved12) ==
                         80 - 12,
                     "ZipOptions delete_entries");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, comment) - offsetof(ZipOptions, reserved12) == 100 - 12,
                     "ZipOptions comment");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, recurse) - offsetof(ZipOptions, reserved12) == 116 - 12,
                     "ZipOptions recurse");
KIVZIP_STATIC_ASSERT(offsetof(ZipOptions, level) - offsetof(ZipOptions, reserved12) == 124 - 12,
                     "ZipOptions level follows the 28 integers");
KIVZIP_STATIC_ASSERT(sizeof(ZipOptions) == (offsetof(ZipOptions, level) + 1 + sizeof(char *) - 1) /
                                               sizeof(char *) * sizeof(char *),
                     "ZipOptions has no trailing members");
KIVZIP_STATIC_ASSERT(offsetof(ZipCallbackTable, comment) == sizeof(void *), "ZipCallbackTable");
KIVZIP_STATIC_ASSERT(offsetof(ZipCallbackTable, password) == 2 * sizeof(void *),
                     "ZipCallbackTable");
KIVZIP_STATIC_ASSERT(offsetof(ZipCallbackTable, service) == 3 * sizeof(void *), "ZipCallbackTable");
KIVZIP_STATIC_ASSERT(sizeof(ZipCallbackTable) == 4 * sizeof(void *), "ZipCallbackTable size");
KIVZIP_STATIC_ASSERT(offsetof(ZipVersionInfo, beta) == 8, "ZipVersionInfo beta");
KIVZIP_STATIC_ASSERT(offsetof(ZipVersionInfo, date) == 18, "ZipVersionInfo date");
KIVZIP_STATIC_ASSERT(offsetof(ZipVersionInfo, lib) == 38, "ZipVersionInfo lib");
KIVZIP_STATIC_ASSERT(offsetof(ZipVersionInfo, version) == 48, "ZipVersionInfo version");
KIVZIP_STATIC_ASSERT(sizeof(ZipVersionInfo) == 52, "ZipVersionInfo is 52 bytes");
#undef KIVZIP_STATIC_ASSERT
/** @endcond */

#endif /* KIVZIP_ENGINES_ZIP_KIVZIP_H */
