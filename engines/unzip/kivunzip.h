/**
 * @file
 * kivunzip.h - public interface of the kivzip unzip engine (kivunzip.dll).
 *
 * The engine lists, tests and extracts ZIP archives. It is a plain C shared
 * object with exactly two exported entry points; hosts load it at run time by
 * full path and bind the entry points by name (the *Fn typedefs below).
 *
 * Threads:
 *   - Wiz_SingleEntryUnzip runs one whole job synchronously. Every callback is
 *     made on the calling thread, from inside the call, in archive order; the
 *     engine's worker threads never call back.
 *   - The engine keeps no state between calls: independent jobs may run on
 *     different threads at the same time, each with its own records.
 *   - The records passed in must stay valid and unchanged for the whole call.
 *     Callbacks must not start another job with the same records.
 *   - No C++ exception ever leaves the engine; callbacks must not throw or
 *     longjmp through it either.
 *
 * Text: every char text is NUL-terminated UTF-8; entry paths use '/'.
 *
 * A host binds the engine like this (the control does the same):
 * @code
 * void *engine = dlopen("/path/to/kivunzip.dll", RTLD_NOW | RTLD_LOCAL);
 * Wiz_SingleEntryUnzipFn unzip =
 *     (Wiz_SingleEntryUnzipFn)dlsym(engine, "Wiz_SingleEntryUnzip");
 * UzpVersion2Fn version = (UzpVersion2Fn)dlsym(engine, "UzpVersion2");
 * @endcode
 */
#ifndef KIVZIP_ENGINES_UNZIP_KIVUNZIP_H
#define KIVZIP_ENGINES_UNZIP_KIVUNZIP_H

#include <stddef.h>
#include <stdint.h>

/** Marks the entry points: exported while the engine is built
 * (KIVUNZIP_BUILDING), plain declarations for hosts. */
#if defined(KIVUNZIP_BUILDING)
#define KIVUNZIP_API __attribute__((visibility("default")))
#else
#define KIVUNZIP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/** Size of each name table: at most KIVUNZIP_MAX_NAMES - 1 names, then one
 * empty text; slots behind it may be null. */
#define KIVUNZIP_MAX_NAMES 1024

/** reserved9 = KIVUNZIP_LONG_NAME_TABLES (a value no basic host sends): the
 * name tables hold `count` names, any number of them, then one empty text,
 * so a host can select 1,024 entries or more. */
#define KIVUNZIP_LONG_NAME_TABLES 0x4c4f4e47

/** Size of the buffer handed to the password callback, in bytes (NUL included). */
#define KIVUNZIP_PASSWORD_BUFFER 255

/** @name Answers of the replace callback (UnzipReplaceFn)
 * @{ */
#define KIVUNZIP_REPLACE_NO 100   /**< keep this existing file (default) */
#define KIVUNZIP_REPLACE_YES 102  /**< overwrite this file */
#define KIVUNZIP_REPLACE_ALL 103  /**< overwrite this and every later file */
#define KIVUNZIP_REPLACE_NONE 104 /**< keep this and every later file */
/** @} */

/** @name Answers of the password callback (UnzipPasswordFn)
 * @{ */
#define KIVUNZIP_PASSWORD_GIVEN 0 /**< the buffer holds a password */
#define KIVUNZIP_PASSWORD_NONE 1  /**< no password for this entry */
/** @} */

/** @name Answers of the service callback (UnzipServiceFn)
 * @{ */
#define KIVUNZIP_SERVICE_CONTINUE 0 /**< go on with the entry */
#define KIVUNZIP_SERVICE_CANCEL 1   /**< end the job (KIVUNZIP_ERR_CANCELLED) */
/** @} */

/** Status codes returned by Wiz_SingleEntryUnzip.
 *
 * An archive whose end record or central directory is missing, cut or
 * broken but that starts with a local header (a download cut short) is read
 * by its local headers: a warning says so, every whole entry is listed,
 * tested or extracted, each other one is named, and the job ends with
 * KIVUNZIP_WARNING when every entry was whole and the walk reached the
 * directory, KIVUNZIP_ERR_MINOR when some were not, KIVUNZIP_ERR_MAJOR when
 * none was. */
enum {
    KIVUNZIP_OK = 0,               /**< success */
    KIVUNZIP_WARNING = 1,          /**< warnings only */
    KIVUNZIP_ERR_MINOR = 2,        /**< some entries failed, others succeeded */
    KIVUNZIP_ERR_MAJOR = 3,        /**< archive damaged or not a ZIP archive */
    KIVUNZIP_ERR_MEM_INIT = 4,     /**< out of memory */
    KIVUNZIP_ERR_MEM_PASS = 5,     /**< out of memory (reading the archive) */
    KIVUNZIP_ERR_MEM_DISK = 6,     /**< out of memory (writing to disk) */
    KIVUNZIP_ERR_MEM_MEM = 7,      /**< out of memory (decompressing) */
    KIVUNZIP_ERR_NOT_FOUND = 8,    /**< archive file not found */
    KIVUNZIP_ERR_BAD_OPTIONS = 9,  /**< invalid options or name tables */
    KIVUNZIP_ERR_NO_MATCH = 10,    /**< no entry matched the include table */
    KIVUNZIP_ERR_DISK_FULL = 50,   /**< the disk is full */
    KIVUNZIP_ERR_EOF = 51,         /**< unexpected end of file */
    KIVUNZIP_ERR_CANCELLED = 80,   /**< the service callback cancelled */
    KIVUNZIP_ERR_UNSUPPORTED = 81, /**< an entry uses a method this engine lacks */
    KIVUNZIP_ERR_BAD_PASSWORD = 82 /**< an entry was skipped for want of a password */
};

/** reserved8 = KIVUNZIP_EXACT_SIZES (a value no basic host sends): while
 * listing, an entry whose size or packed size does not fit 31 bits is
 * preceded by the print text "sizes: SIZE PACKED\n" with both in full.
 * Still honoured for hosts built against this header's earlier release,
 * which may send it; new hosts get whole sizes as records from basic_job of
 * the extension interface (kivunzip_ext.h) instead. */
#define KIVUNZIP_EXACT_SIZES 0x53495a45

/** Options of one job: 15 integers, then two texts. Boolean fields are 1 or
 * 0. Each field's comment starts with its number in the record. */
typedef struct UnzipOptions {
    int32_t extract_only_newer;  /**<  1: only when the target is missing or older */
    int32_t space_to_underscore; /**<  2: blanks in written names become '_' */
    int32_t prompt_to_overwrite; /**<  3: ask the replace callback for existing files */
    int32_t message_level;       /**<  4: 0/1 one line per entry, >=2 errors only */
    int32_t reserved5;           /**<  5: unused, 0 */
    int32_t test_only;           /**<  6: test instead of extracting */
    int32_t list_only;           /**<  7: list instead of extracting */
    int32_t reserved8;           /**<  8: 0; or KIVUNZIP_EXACT_SIZES (above) */
    int32_t reserved9;           /**<  9: 0; or KIVUNZIP_LONG_NAME_TABLES */
    int32_t use_folder_names;    /**< 10: recreate stored folders */
    int32_t overwrite_existing;  /**< 11: overwrite existing files without asking */
    int32_t convert_line_ends;   /**< 12: text entries get LF line ends */
    int32_t reserved13;          /**< 13: unused, 0 */
    int32_t case_sensitive;      /**< 14: names in the tables match case-sensitively */
    int32_t name_code_page;      /**< 15: code page of names without the UTF-8 flag:
                                           0 (what hosts that do not know this field send)
                                           or 437 for CP437, else a Windows code page
                                           number such as 866, 1251, 932, 936, 949, 1252
                                           (converted with iconv); one the system does
                                           not know gives status 9 */
    char *archive_path;          /**< 16: the archive */
    char *extract_folder;        /**< 17: where to extract; empty: current folder */
} UnzipOptions;

/** print: one message, not NUL-terminated; `length` bytes. Messages start
 * with their verb and end with a line feed. Null: messages are dropped.
 * @param text the message's bytes
 * @param length how many bytes
 * @return ignored (hosts return `length`) */
typedef int32_t (*UnzipPrintFn)(char *text, uint32_t length);
/** sound: not called by this engine. */
typedef void (*UnzipSoundFn)(void);
/** replace: asked about each existing target file when option field 3 is set.
 * Null: KIVUNZIP_REPLACE_NO.
 * @param path the full path of the existing file
 * @return a KIVUNZIP_REPLACE_* answer */
typedef int32_t (*UnzipReplaceFn)(char *path);
/** password: asked when an encrypted entry needs a password (again after a
 * wrong one, a few times). Null: KIVUNZIP_PASSWORD_NONE.
 * @param buffer where the password goes, NUL-terminated
 * @param size the buffer's size in bytes, NUL included (KIVUNZIP_PASSWORD_BUFFER)
 * @param prompt a text for a prompt
 * @param entry the entry's path
 * @return KIVUNZIP_PASSWORD_GIVEN with the buffer filled, or
 *         KIVUNZIP_PASSWORD_NONE (the entry is skipped: KIVUNZIP_ERR_BAD_PASSWORD) */
typedef int32_t (*UnzipPasswordFn)(char *buffer, int32_t size, const char *prompt,
                                   const char *entry);
/** message: listing only, once per entry in central-directory order.
 * @param size the size (saturated at 0xFFFFFFFF)
 * @param packed the packed size (saturated at 0xFFFFFFFF)
 * @param factor the packed size as a rounded percentage of the size (0 for an
 *        empty entry)
 * @param month local month, 1 to 12
 * @param day day of the month
 * @param year four-digit year
 * @param hour hour, 0 to 23
 * @param minute minute
 * @param flag a flag character code
 * @param path the stored path
 * @param method the method name
 * @param crc the CRC-32
 * @param crypt 'E' for an encrypted entry, else ' ' */
typedef void (*UnzipMessageFn)(uint32_t size, uint32_t packed, uint32_t factor, uint32_t month,
                               uint32_t day, uint32_t year, uint32_t hour, uint32_t minute,
                               int32_t flag, char *path, char *method, uint32_t crc, int32_t crypt);
/** service: before each entry is extracted or tested. Null: the job goes on.
 * @param entry the entry's path
 * @param size its size (saturated at 0xFFFFFFFF)
 * @return KIVUNZIP_SERVICE_CONTINUE, or KIVUNZIP_SERVICE_CANCEL to end the job */
typedef int32_t (*UnzipServiceFn)(const char *entry, uint32_t size);

/** Callbacks of one job. Any slot may be null: a null print drops messages, a
 * null replace answers 100, a null password answers 1, a null service goes on.
 * See the *Fn types for what each receives and answers. */
typedef struct UnzipCallbackTable {
    UnzipPrintFn print;       /**< every message of the job */
    UnzipSoundFn sound;       /**< not called */
    UnzipReplaceFn replace;   /**< an existing target file */
    UnzipPasswordFn password; /**< a password for an encrypted entry */
    UnzipMessageFn message;   /**< one listed entry */
    UnzipServiceFn service;   /**< before each entry; may cancel */
    uint32_t total[4];        /**< not used by this engine; left as the caller set them */
    uint16_t count;           /**< not used by this engine; left as the caller set it */
} UnzipCallbackTable;

/** Version record; the caller sets `length` to sizeof(UnzipVersionInfo). */
typedef struct UnzipVersionInfo {
    uint32_t length;       /**< set by the caller: sizeof(UnzipVersionInfo) */
    uint32_t flags;        /**< 0 */
    char beta[10];         /**< beta level, empty for a release */
    char date[20];         /**< release date, e.g. "22 Dec 2026" */
    char lib[10];          /**< compression library version */
    uint8_t version[4][4]; /**< major, minor, patch, spare; [3] is the library's own */
} UnzipVersionInfo;

/** Runs one job: list, test or extract, as the options say.
 * @param include_count how many names `include_names` holds; 0: every entry
 * @param include_names the entries to take (paths or wildcard patterns), up to
 *        KIVUNZIP_MAX_NAMES slots ending with an empty text
 * @param exclude_count how many names `exclude_names` holds
 * @param exclude_names the entries to leave out, in the same form
 * @param options the job (UnzipOptions)
 * @param callbacks the job's callbacks (UnzipCallbackTable)
 * @return a status code above: KIVUNZIP_OK, KIVUNZIP_WARNING, an error. Counts
 *         of 1024 or more give KIVUNZIP_ERR_BAD_OPTIONS (9) unless option
 *         field 9 is KIVUNZIP_LONG_NAME_TABLES.
 * @par Example
 * @code
 * char *none[] = {""};
 * UnzipOptions options = {0};
 * options.use_folder_names = 1;
 * options.archive_path = "/tmp/a.zip";
 * options.extract_folder = "/tmp/out";
 * UnzipCallbackTable callbacks = {0};
 * int32_t status = unzip(0, none, 0, none, &options, &callbacks);
 * @endcode */
KIVUNZIP_API int32_t Wiz_SingleEntryUnzip(int32_t include_count, char **include_names,
                                          int32_t exclude_count, char **exclude_names,
                                          UnzipOptions *options, UnzipCallbackTable *callbacks);

/** Fills the version record. Writes nothing when `info` is null or its length
 * is smaller than the record.
 * @param info the record, its `length` set by the caller
 * @par Example
 * @code
 * UnzipVersionInfo info = {sizeof info};
 * version(&info);  // info.version[0] is the major version
 * @endcode */
KIVUNZIP_API void UzpVersion2(UnzipVersionInfo *info);

/** Wiz_SingleEntryUnzip as the host binds it by name. */
typedef int32_t (*Wiz_SingleEntryUnzipFn)(int32_t include_count, char **include_names,
                                          int32_t exclude_count, char **exclude_names,
                                          UnzipOptions *options, UnzipCallbackTable *callbacks);
/** UzpVersion2 as the host binds it by name. */
typedef void (*UzpVersion2Fn)(UnzipVersionInfo *info);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: the records are shared with hosts built elsewhere. */
/** @cond */
#ifdef __cplusplus
#define KIVUNZIP_STATIC_ASSERT static_assert
#else
#define KIVUNZIP_STATIC_ASSERT _Static_assert
#endif
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipOptions, name_code_page) == 14 * 4, "UnzipOptions integers");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipOptions, archive_path) ==
                           (15 * 4 + sizeof(char *) - 1) / sizeof(char *) * sizeof(char *),
                       "UnzipOptions archive_path");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipOptions, extract_folder) ==
                           offsetof(UnzipOptions, archive_path) + sizeof(char *),
                       "UnzipOptions extract_folder");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipCallbackTable, service) == 5 * sizeof(void *),
                       "UnzipCallbackTable slots");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipCallbackTable, total) == 6 * sizeof(void *),
                       "UnzipCallbackTable totals");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipCallbackTable, count) == 6 * sizeof(void *) + 16,
                       "UnzipCallbackTable count");
KIVUNZIP_STATIC_ASSERT(sizeof(UnzipVersionInfo) == 64, "UnzipVersionInfo is 64 bytes");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipVersionInfo, beta) == 8, "UnzipVersionInfo beta");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipVersionInfo, date) == 18, "UnzipVersionInfo date");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipVersionInfo, lib) == 38, "UnzipVersionInfo lib");
KIVUNZIP_STATIC_ASSERT(offsetof(UnzipVersionInfo, version) == 48, "UnzipVersionInfo version");
#undef KIVUNZIP_STATIC_ASSERT
/** @endcond */

#endif /* KIVZIP_ENGINES_UNZIP_KIVUNZIP_H */
