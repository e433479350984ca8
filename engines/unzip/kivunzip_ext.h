/**
 * @file
 * kivunzip_ext.h - the extension interface of the kivzip unzip engine.
 *
 * Beside the two specified entry points (kivunzip.h), which stay as they
 * are, the engine offers one optional entry point, KivUnzipGetExtension,
 * found at run time as UzpVersion2 is. It hands out a table of functions
 * for a version of this interface; a host that does not find the entry
 * point, or gets null for its version, uses the specified entry points.
 *
 * What it adds over Wiz_SingleEntryUnzip:
 *   - a context (KivUnzipArchive) instead of state per call: the archive is
 *     opened once, its entries read as records, then any number of jobs run
 *     on it;
 *   - entry records with 64-bit sizes, times to the second (or finer where
 *     the archive stores it), the method's number, the kind of encryption,
 *     the Unix mode, the link target and the comment;
 *   - messages as records (kind, entry, reason, system error, status);
 *   - progress in bytes, inside an entry too, whose answer can cancel;
 *   - sources (a descriptor, or a read callback for a host's own device)
 *     and sinks for one entry's content (a descriptor or a write callback);
 *   - entries chosen by position, exactly (no wildcards);
 *   - basic_job: a job of the specified entry point, its option record,
 *     name tables and callbacks unchanged, whose listed entries and messages
 *     come back as the records above instead of printed lines, for hosts
 *     that keep the specified behaviour but want its data whole.
 *
 * Threads:
 *   - open, close, entry_count, entry and comment of one archive are called
 *     by one thread at a time; read_entry and run may run meanwhile on other
 *     threads, several at once on one archive. Different archives may be
 *     used on different threads at the same time. The engine keeps no state
 *     outside the archive and the call.
 *   - message, password and replace are called on the thread that called
 *     the job, from inside the call. progress is called from a thread of
 *     the engine's own, about ten times a second while the job runs, and
 *     once more at the end from the calling thread (unless the host
 *     cancelled), never at the same time as itself; its answer is the way
 *     to cancel from another thread, and after a cancel it is not called
 *     again. A source's read_at may be called from any of the engine's
 *     threads, but never from two at once.
 *   - Records passed in must stay valid for the whole call. Texts the engine
 *     hands out (in entry records, messages) stay valid as the function
 *     says.
 *   - No C++ exception leaves the engine; callbacks must not throw either.
 *
 * Text: every text is NUL-terminated UTF-8; entry paths use '/'.
 *
 * Versioning: every record starts with its size in bytes, set by whoever
 * fills it in (the caller for records it passes, the engine for tables it
 * hands out). Later versions only append fields, so a record of an older,
 * smaller size stays valid; fields beyond a record's size read as zero.
 *
 * @code
 * typedef const KivUnzipExtension *(*GetFn)(uint32_t);
 * GetFn get = (GetFn)dlsym(engine, "KivUnzipGetExtension");
 * const KivUnzipExtension *ext = get ? get(KIVUNZIP_EXT_VERSION) : NULL;
 * KivUnzipSource source = {sizeof source};
 * source.fd = open("/tmp/a.zip", O_RDONLY);
 * KivUnzipArchive *archive = NULL;
 * if (ext && ext->open(&source, NULL, NULL, &archive) == KIVUNZIP_OK) {
 *     for (uint64_t i = 0; i < ext->entry_count(archive); ++i) {
 *         KivUnzipEntry entry = {sizeof entry};
 *         ext->entry(archive, i, &entry);
 *         printf("%s %llu\n", entry.path, (unsigned long long)entry.size);
 *     }
 *     ext->close(archive);
 * }
 * @endcode
 */
#ifndef KIVZIP_ENGINES_UNZIP_KIVUNZIP_EXT_H
#define KIVZIP_ENGINES_UNZIP_KIVUNZIP_EXT_H

#include <stddef.h>
#include <stdint.h>

#include "kivunzip.h"

#ifdef __cplusplus
extern "C" {
#endif

/** The version of the interface this header describes. Version 2 appends
 * to version 1's records (the fields marked "version 2"); the engine serves
 * both, and a host of version 1 passes its smaller records unchanged. */
#define KIVUNZIP_EXT_VERSION 2

/** An open archive: the context of every call below. Opaque. */
typedef struct KivUnzipArchive KivUnzipArchive;

/** read_at of a source: reads exactly `size` bytes at `offset`.
 * @param context the source's read_context
 * @param offset where to read, from the archive's first byte
 * @param buffer where the bytes go
 * @param size how many bytes
 * @return 0 when all were read; else an errno value (EIO when none fits) */
typedef int32_t (*KivUnzipReadAtFn)(void *context, uint64_t offset, void *buffer, uint32_t size);

/** read of a forward source (version 2): the next bytes of the archive.
 * @param context the source's read_context
 * @param buffer where the bytes go
 * @param size room in the buffer
 * @return how many bytes were read (fewer than asked is fine; it may wait
 *         for them), 0 at the end of the archive, or a negative errno value
 *         (-ECANCELED when the host wants the call to end) */
typedef int64_t (*KivUnzipReadFn)(void *context, void *buffer, uint32_t size);

/** Where an archive's bytes come from: a descriptor, a read-at callback,
 * or (version 2) a callback that reads forward only. */
typedef struct KivUnzipSource {
    uint32_t size;            /**< set by the caller: sizeof(KivUnzipSource) */
    int32_t fd;               /**< a seekable descriptor open for reading (the engine
                                   reads a copy of it with pread, and never moves its
                                   position); -1 to read through read_at */
    KivUnzipReadAtFn read_at; /**< with fd -1: reads the archive's bytes */
    void *read_context;       /**< handed to read_at */
    uint64_t length;          /**< with read_at: the archive's size in bytes */
    const char *name;         /**< the archive's name in messages, and the file whose
                                   unfinished append's journal is looked for; may be
                                   null. When it is the file `fd` reads and one part
                                   of a split archive (NAME.zip of zip -s, NAME.zip.001
                                   of 7zz -v), the other parts are read beside it; a
                                   part missing is named in a warning and open()
                                   gives KIVUNZIP_WARNING */
    /** version 2: with fd -1 and read_at null, a stream (a pipe): read as
     * streaming readers read, its local headers walked in order, once. Its
     * table holds the entries met so far, each once its data has passed
     * whole, in stream order; what only the central directory records (the
     * archive's and the entries' comments, Unix modes, symbolic links) is
     * not known. A job (run) walks on from where the stream stands to its
     * end, choosing entries by KivUnzipJob::paths; read_next reads entries
     * in stream order. Once the stream has ended, or an entry has been
     * passed, nothing of it can be read again: KIVUNZIP_ERR_NOT_FOUND with
     * the message's error_number ESPIPE. read_context goes to it. */
    KivUnzipReadFn read;
} KivUnzipSource;

/** write of a sink: takes the next `size` bytes of an entry's content.
 * @param context the sink's write_context
 * @param data the bytes
 * @param size how many
 * @return 0, or an errno value to end the entry (ECANCELED when the host
 *         no longer wants it) */
typedef int32_t (*KivUnzipWriteFn)(void *context, const void *data, uint32_t size);

/** Where one entry's content goes: a descriptor or a write callback. */
typedef struct KivUnzipSink {
    uint32_t size;         /**< set by the caller: sizeof(KivUnzipSink) */
    int32_t fd;            /**< a descriptor open for writing (written in order); -1 to
                                write through write */
    KivUnzipWriteFn write; /**< with fd -1: takes the content */
    void *write_context;   /**< handed to write */
} KivUnzipSink;

/** @name Kinds of encryption (KivUnzipEntry::encryption)
 * @{ */
#define KIVUNZIP_ENC_NONE 0        /**< not encrypted */
#define KIVUNZIP_ENC_TRADITIONAL 1 /**< the format's traditional cipher */
#define KIVUNZIP_ENC_AES128 2      /**< WinZip AES, 128-bit key */
#define KIVUNZIP_ENC_AES192 3      /**< WinZip AES, 192-bit key */
#define KIVUNZIP_ENC_AES256 4      /**< WinZip AES, 256-bit key */
#define KIVUNZIP_ENC_OTHER 5       /**< a cipher this engine cannot open */
/** PKWARE strong encryption with a password (AES-128/192/256 or 3DES in CBC
 * mode): read with the password like the others. Added after the first
 * release: engines before it report such entries as KIVUNZIP_ENC_OTHER. */
#define KIVUNZIP_ENC_STRONG 6
/** @} */

/** @name Flags of an entry (KivUnzipEntry::flags)
 * @{ */
#define KIVUNZIP_ENTRY_DIR 0x1       /**< a folder */
#define KIVUNZIP_ENTRY_SYMLINK 0x2   /**< a symbolic link (its target is the content) */
#define KIVUNZIP_ENTRY_ENCRYPTED 0x4 /**< the data is enciphered */
#define KIVUNZIP_ENTRY_UTC_TIME                                                        \
    0x8                          /**< the time came from a field that stores it in UTC \
                                      (else from the local-time DOS fields) */
#define KIVUNZIP_ENTRY_TEXT 0x10 /**< the writer marked the content as text */
/** @} */

/** One entry of the archive's central directory. */
typedef struct KivUnzipEntry {
    uint32_t size;              /**< set by the caller: sizeof(KivUnzipEntry) */
    uint32_t flags;             /**< KIVUNZIP_ENTRY_* */
    uint64_t index;             /**< position in the directory, from 0 */
    uint64_t uncompressed_size; /**< the content's size in bytes */
    uint64_t compressed_size;   /**< the stored data's size (encryption overhead included) */
    int64_t modified;           /**< modification time, Unix seconds */
    uint32_t modified_ns;       /**< nanoseconds to add, where the archive stores them */
    uint32_t crc32;             /**< the CRC-32 recorded (0 for AE-2 entries) */
    uint16_t method;            /**< the content's method number (under AES, the one the
                                     AES field names) */
    uint16_t encryption;        /**< KIVUNZIP_ENC_* */
    uint32_t unix_mode;         /**< st_mode bits (type and permissions) when the writer
                                     stored them, else 0 */
    uint32_t dos_attributes;    /**< the low 16 bits of the external attributes */
    uint32_t reserved;          /**< 0 */
    const char *path;           /**< the whole stored path, '/'-separated */
    const char *method_name;    /**< the method's name ("Stored", "Deflated", ...) */
    const char *comment;        /**< the entry's comment; "" for none */
    const char *link_target;    /**< a symbolic link's target; "" for other entries and
                                     for a link whose target cannot be read without a
                                     password */
    uint32_t dos_time;  /**< version 2: the central directory's DOS date (high 16 bits) and time
                             (low 16 bits), as stored: local time of the writer, in
                             two-second steps, not checked */
    uint32_t reserved2; /**< version 2: 0 */
} KivUnzipEntry;

/** @name Kinds of messages (KivUnzipMessage::kind)
 * @{ */
#define KIVUNZIP_MSG_INFO 0    /**< an entry was done (extracted, tested, skipped) */
#define KIVUNZIP_MSG_WARNING 1 /**< a warning; the job goes on */
#define KIVUNZIP_MSG_ERROR 2   /**< an entry or the job failed */
/** @} */

/** One message of a job. Its texts are valid during the call only. */
typedef struct KivUnzipMessage {
    uint32_t size;        /**< sizeof(KivUnzipMessage) */
    int32_t kind;         /**< KIVUNZIP_MSG_* */
    int32_t status;       /**< the status code of kivunzip.h the message stands for
                               (KIVUNZIP_ERR_BAD_PASSWORD, ...), 0 for none */
    int32_t error_number; /**< the system's errno value behind it, 0 for none */
    const char *entry;    /**< the entry's path as written (unsafe parts removed); ""
                               for the archive itself */
    const char *reason;   /**< what happened, without verb and entry; for
                               KIVUNZIP_MSG_INFO "" when the entry was done and why
                               when it was skipped ("not newer") */
    const char *text;     /**< the whole line, as the print callback would get it
                               without its closing line feed */
} KivUnzipMessage;

/** message: one message of a job. */
typedef void (*KivUnzipMessageFn)(void *context, const KivUnzipMessage *message);
/** progress: bytes of content decoded so far.
 * @param context the callbacks' context
 * @param done bytes done
 * @param total bytes the job will decode (the chosen entries' sizes)
 * @param entry the entry last started, "" for none; valid during the call
 * @return KIVUNZIP_SERVICE_CONTINUE, or KIVUNZIP_SERVICE_CANCEL to end the job
 *         (KIVUNZIP_ERR_CANCELLED; an entry being written is removed) */
typedef int32_t (*KivUnzipProgressFn)(void *context, uint64_t done, uint64_t total,
                                      const char *entry);
/** password: asked when an encrypted entry needs one (again after a wrong
 * one, a few times).
 * @param context the callbacks' context
 * @param entry the entry's path
 * @param buffer where the password goes, NUL-terminated
 * @param size the buffer's size in bytes, NUL included
 * @return KIVUNZIP_PASSWORD_GIVEN or KIVUNZIP_PASSWORD_NONE */
typedef int32_t (*KivUnzipPasswordFn)(void *context, const char *entry, char *buffer, int32_t size);
/** replace: asked about each existing target file when the job has
 * KIVUNZIP_JOB_ASK.
 * @param context the callbacks' context
 * @param path the full path of the existing file
 * @return a KIVUNZIP_REPLACE_* answer of kivunzip.h */
typedef int32_t (*KivUnzipReplaceFn)(void *context, const char *path);

/** replace_as's answer (version 2): write the entry under the name put in
 * the buffer instead, in the same folder. */
#define KIVUNZIP_REPLACE_RENAME 110
/** Size of replace_as's buffer in bytes (NUL included): a file name's
 * longest on Linux, and its NUL. */
#define KIVUNZIP_NAME_BUFFER 256
/** replace_as (version 2): replace with one more answer, a new name.
 * @param context the callbacks' context
 * @param path the full path of the existing file
 * @param name where a new name goes, NUL-terminated: a file name without
 *        '/' (not "." or ".."); when it exists too, the question comes again
 *        with its path
 * @param size the buffer's size, KIVUNZIP_NAME_BUFFER
 * @return a KIVUNZIP_REPLACE_* answer, or KIVUNZIP_REPLACE_RENAME with
 *         `name` filled */
typedef int32_t (*KivUnzipReplaceAsFn)(void *context, const char *path, char *name, int32_t size);

/** The callbacks of one call; any may be null (messages dropped, no
 * progress, no password, existing files kept). */
typedef struct KivUnzipCallbacks {
    uint32_t size;               /**< set by the caller: sizeof(KivUnzipCallbacks) */
    uint32_t reserved;           /**< 0 */
    void *context;               /**< handed to every callback */
    KivUnzipMessageFn message;   /**< every message */
    KivUnzipProgressFn progress; /**< progress; may cancel */
    KivUnzipPasswordFn password; /**< a password for an encrypted entry */
    KivUnzipReplaceFn replace;   /**< an existing target file */
    /** version 2: asked instead of replace when set; may answer with a new
     * name */
    KivUnzipReplaceAsFn replace_as;
} KivUnzipCallbacks;

/** expect of a listing open (version 2): records start (again). Called
 * before the first record with the count the directory records (checked
 * against its size), so a table can be sized once; called again with 0
 * when the records start over (a directory that failed part of the way,
 * read instead by its local headers): the host drops those it got.
 * @param context the options' records_context
 * @param count the count expected, 0 when not known */
typedef void (*KivUnzipCountFn)(void *context, uint64_t count);
/** record of a listing open (version 2): one entry, in directory order.
 * @param context the options' records_context
 * @param entry the record; it and its texts are valid during the call only */
typedef void (*KivUnzipRecordFn)(void *context, const KivUnzipEntry *entry);

/** Options of open. */
typedef struct KivUnzipOpenOptions {
    uint32_t size;          /**< set by the caller: sizeof(KivUnzipOpenOptions) */
    int32_t name_code_page; /**< code page of names without the UTF-8 flag, as option
                                 field 15 of kivunzip.h: 0 or 437 for CP437, else a
                                 Windows code page number */
    /** version 2: with it, a listing open: every entry's record goes here
     * as the directory is read, and the archive keeps no table of its own
     * (entry_count gives 0; read_entry and run refuse with
     * KIVUNZIP_ERR_BAD_OPTIONS), so a host that builds its own list holds
     * the entries once. The records' index is the position a full open of
     * the same bytes gives. An open that fails may have delivered records
     * before it failed. */
    KivUnzipRecordFn record;
    KivUnzipCountFn expect; /**< version 2: with record (needed where records may
                                 start over) */
    void *records_context;  /**< version 2: handed to record and expect */
} KivUnzipOpenOptions;

/** @name Kinds of jobs (KivUnzipJob::kind)
 * @{ */
#define KIVUNZIP_JOB_EXTRACT 1 /**< write the chosen entries below `folder` */
#define KIVUNZIP_JOB_TEST 2    /**< decode and check the chosen entries */
/** version 2: walk the rest of a stream (KivUnzipSource::read), so that
 * its table holds every entry; nothing to do for other archives */
#define KIVUNZIP_JOB_LIST 3
/** @} */

/** @name Flags of a job (KivUnzipJob::flags)
 * @{ */
#define KIVUNZIP_JOB_OVERWRITE 0x1  /**< replace existing files without asking */
#define KIVUNZIP_JOB_ASK 0x2        /**< ask the replace callback about existing files */
#define KIVUNZIP_JOB_FLAT 0x4       /**< leave out the stored folders */
#define KIVUNZIP_JOB_ONLY_NEWER 0x8 /**< only where the target is missing or older */
/** version 2: folder entries' modification times are restored as well as
 * their modes, once the files in them are written (their modes always are,
 * without setuid, setgid and sticky and under the umask) */
#define KIVUNZIP_JOB_FOLDER_TIMES 0x10
/** @} */

/** A job on an open archive. */
typedef struct KivUnzipJob {
    uint32_t size;             /**< set by the caller: sizeof(KivUnzipJob) */
    int32_t kind;              /**< KIVUNZIP_JOB_* */
    uint32_t flags;            /**< KIVUNZIP_JOB_* flags */
    uint32_t reserved;         /**< 0 */
    uint64_t count;            /**< how many positions `entries` holds; 0: every entry */
    const uint64_t *entries;   /**< the chosen entries' positions (KivUnzipEntry::index) */
    const char *folder;        /**< extraction folder (created when missing); not used by
                                    a test */
    uint32_t strip_components; /**< version 2: leading path components left out of each
                                    entry's target (entries with no more than that many
                                    are not extracted); 0 for none. A record of version 1
                                    ends before this field: it reads as 0. */
    uint32_t reserved2;        /**< version 2: 0 */
    /** version 2, for a stream (whose positions are not known before it is
     * read): `count` stored paths chosen, exactly, with `entries` null; a
     * path the rest of the stream does not hold is an error message
     * (KIVUNZIP_ERR_NO_MATCH) at the end */
    const char *const *paths;
} KivUnzipJob;

/** entry of KivUnzipBasicHooks (version 2): one entry a listing job takes.
 * @param context the hooks' context
 * @param entry the entry (no comment, no link target; modified_ns 0: the
 *        listing reads the central directory's DOS and extended times only,
 *        KIVUNZIP_ENTRY_UTC_TIME set when the latter gave the time); valid
 *        during the call */
typedef void (*KivUnzipListedFn)(void *context, const KivUnzipEntry *entry);

/** What basic_job hands back as records (version 2). */
typedef struct KivUnzipBasicHooks {
    uint32_t size;             /**< set by the caller: sizeof(KivUnzipBasicHooks) */
    uint32_t reserved;         /**< 0 */
    void *context;             /**< handed to entry and message */
    KivUnzipListedFn entry;    /**< each listed entry, instead of the message callback of
                                    the callback table; null: that callback */
    KivUnzipMessageFn message; /**< each message the job's message level lets through,
                                    instead of the print callback; null: printed */
} KivUnzipBasicHooks;

/** The functions of one version of the interface. */
typedef struct KivUnzipExtension {
    uint32_t size;    /**< sizeof(KivUnzipExtension) as the engine was built */
    uint32_t version; /**< the version this table serves */

    /** Opens an archive and reads its directory. An archive whose end
     * record or directory is missing or cut (a download cut short) is read
     * by its local headers instead: its whole entries are listed, and the
     * warning and the errors for the rest arrive as messages
     * (KIVUNZIP_WARNING).
     * @param source where the bytes come from (the engine keeps a copy of a
     *        descriptor; read_at is called until close)
     * @param options may be null
     * @param callbacks for the messages of a failure; may be null
     * @param archive set to the new context on success, else to null
     * @return KIVUNZIP_OK, KIVUNZIP_WARNING (opened; see the messages), or
     *         KIVUNZIP_ERR_NOT_FOUND (source unreadable),
     *         KIVUNZIP_ERR_MAJOR (not an archive, damaged), KIVUNZIP_ERR_EOF,
     *         KIVUNZIP_ERR_BAD_OPTIONS, KIVUNZIP_ERR_MEM_INIT */
    int32_t (*open)(const KivUnzipSource *source, const KivUnzipOpenOptions *options,
                    const KivUnzipCallbacks *callbacks, KivUnzipArchive **archive);
    /** Closes the archive; null is allowed. */
    void (*close)(KivUnzipArchive *archive);
    /** How many entries the directory holds. */
    uint64_t (*entry_count)(const KivUnzipArchive *archive);
    /** Fills `entry` (its size set by the caller) with entry `index`; its
     * texts stay valid until the archive is closed.
     * @return KIVUNZIP_OK, or KIVUNZIP_ERR_BAD_OPTIONS for an index out of range */
    int32_t (*entry)(KivUnzipArchive *archive, uint64_t index, KivUnzipEntry *entry);
    /** The archive's comment ("" for none); valid until close. */
    const char *(*comment)(const KivUnzipArchive *archive);
    /** Decodes entry `index` into the sink. The CRC-32 (or the AES code) is
     * checked once the last byte went out: a bad one fails the call after
     * the content was written. Progress counts this entry's bytes.
     * @return KIVUNZIP_OK or a status code; a message says why */
    int32_t (*read_entry)(KivUnzipArchive *archive, uint64_t index, const KivUnzipSink *sink,
                          const KivUnzipCallbacks *callbacks);
    /** Runs a job on the archive, with the engine's workers.
     * @return a status code of kivunzip.h, as Wiz_SingleEntryUnzip returns it */
    int32_t (*run)(KivUnzipArchive *archive, const KivUnzipJob *job,
                   const KivUnzipCallbacks *callbacks);

    /** Version 2 (present when `size` covers it): runs a job of
     * Wiz_SingleEntryUnzip (kivunzip.h) with the same
     * arguments and result, every option field and callback meaning what it
     * means there, and hands listed entries and messages to `hooks` as
     * records. The password, replace and service callbacks are called as
     * there.
     * @param hooks may be null (then exactly Wiz_SingleEntryUnzip)
     * @return the status Wiz_SingleEntryUnzip returns */
    int32_t (*basic_job)(int32_t include_count, char **include_names, int32_t exclude_count,
                         char **exclude_names, const UnzipOptions *options,
                         UnzipCallbackTable *callbacks, const KivUnzipBasicHooks *hooks);
    /** version 2, for a stream: walks on to the next entry stored as `path`
     * (the entries passed on the way join the table) and decodes it into
     * the sink as read_entry does; the content is provisional until the
     * call returns KIVUNZIP_OK (the checks come at the entry's end). Progress
     * has a total of 0 (not known).
     * @return KIVUNZIP_OK or a status code; KIVUNZIP_ERR_NO_MATCH when the
     *         rest of the stream has no such entry; KIVUNZIP_ERR_BAD_OPTIONS
     *         for an archive that is no stream */
    int32_t (*read_next)(KivUnzipArchive *archive, const char *path, const KivUnzipSink *sink,
                         const KivUnzipCallbacks *callbacks);
} KivUnzipExtension;

/** The table of functions of interface version `version`; null when this
 * engine does not serve that version. The table lives as long as the engine
 * is loaded.
 * @param version the interface version the host was built for (KIVUNZIP_EXT_VERSION)
 * @return the table, or null
 * @par Example
 * @code
 * const KivUnzipExtension *ext = KivUnzipGetExtension(KIVUNZIP_EXT_VERSION);
 * @endcode */
KIVUNZIP_API const KivUnzipExtension *KivUnzipGetExtension(uint32_t version);

/** KivUnzipGetExtension as the host binds it by name. */
typedef const KivUnzipExtension *(*KivUnzipGetExtensionFn)(uint32_t version);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: the records are shared with hosts built elsewhere. */
/** @cond */
#ifdef __cplusplus
#define KIVUNZIP_EXT_STATIC_ASSERT static_assert
#else
#define KIVUNZIP_EXT_STATIC_ASSERT _Static_assert
#endif
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipSource, read_at) == 8, "KivUnzipSource read_at");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipSource, length) == 8 + 2 * sizeof(void *),
                           "KivUnzipSource length");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipSink, write) == 8, "KivUnzipSink write");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipEntry, index) == 8, "KivUnzipEntry index");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipEntry, modified) == 32, "KivUnzipEntry modified");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipEntry, method) == 48, "KivUnzipEntry method");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipEntry, path) == 64, "KivUnzipEntry path");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipEntry, dos_time) == 64 + 4 * sizeof(void *),
                           "KivUnzipEntry dos_time");
KIVUNZIP_EXT_STATIC_ASSERT(sizeof(KivUnzipEntry) == 72 + 4 * sizeof(void *), "KivUnzipEntry size");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipMessage, entry) == 16, "KivUnzipMessage entry");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipCallbacks, context) == 8, "KivUnzipCallbacks context");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipCallbacks, replace) == 8 + 4 * sizeof(void *),
                           "KivUnzipCallbacks replace");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipCallbacks, replace_as) == 8 + 5 * sizeof(void *),
                           "KivUnzipCallbacks replace_as");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipOpenOptions, record) == 8,
                           "KivUnzipOpenOptions record");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipJob, count) == 16, "KivUnzipJob count");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipJob, folder) == 24 + sizeof(void *),
                           "KivUnzipJob folder");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipJob, strip_components) == 24 + 2 * sizeof(void *),
                           "KivUnzipJob strip_components");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipExtension, open) == 8, "KivUnzipExtension open");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipExtension, run) == 8 + 6 * sizeof(void *),
                           "KivUnzipExtension run");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipExtension, basic_job) == 8 + 7 * sizeof(void *),
                           "KivUnzipExtension basic_job");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipBasicHooks, entry) == 8 + sizeof(void *),
                           "KivUnzipBasicHooks entry");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipJob, paths) == 32 + 2 * sizeof(void *),
                           "KivUnzipJob paths");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipSource, read) == 16 + 3 * sizeof(void *),
                           "KivUnzipSource read");
KIVUNZIP_EXT_STATIC_ASSERT(offsetof(KivUnzipExtension, read_next) == 8 + 8 * sizeof(void *),
                           "KivUnzipExtension read_next");
#undef KIVUNZIP_EXT_STATIC_ASSERT
/** @endcond */

#endif /* KIVZIP_ENGINES_UNZIP_KIVUNZIP_EXT_H */
