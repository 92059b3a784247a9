/*
 * morvix.h -- the C interface of Morvix.
 *
 * Morvix keeps structured documents: a tree of typed content nodes and the
 * data attached to it, each document one SQLite database of a fixed schema
 * (a ".mrvx" file). A host program loads libmorvix.so and uses it only
 * through the functions declared here. This header is the whole contract
 * between the library and its host: what a host needs to know is written
 * here, once in this opening block for what every function shares, and
 * again beside a function where that function differs.
 *
 * Build a host against an installed library with
 *
 *     cc host.c $(pkg-config --cflags --libs morvix)
 *
 * or, in CMake, find_package(morvix) and link the target morvix::morvix.
 * The header is C89 and C++ compatible and declares nothing but functions
 * and macros.
 *
 *
 * HANDLES
 *
 * A handle is an unsigned 64-bit number that names a live object of the
 * library: a document, a content node, a taxonomy or an extraction engine.
 * The host never holds a pointer into the library. 0 is never a handle; a
 * function that returns one returns 0 for "none" and for "failure" (see
 * RESULTS). Handle numbers come from one counter per process and are never
 * reused, so a stale handle never names another object: it is unknown, and
 * a call given it fails with "invalid document handle", "invalid node
 * handle" or the like.
 *
 * Every call that hands out an object hands out a NEW handle, also for an
 * object it handed out before, and also inside JSON results: a JSON list of
 * node handles is a list of new handles. The host frees every handle it is
 * given exactly once, with FreeHandle (FreeTaxonomy and FreeExtractionEngine
 * do the same). Freeing 0, an unknown or an already freed handle does
 * nothing.
 *
 * CloseDocument ends a document: it closes the document's database,
 * deletes its temporary files and retires the handle. FreeHandle on a
 * document handle only gives up that handle, and never saves: the document
 * stays open while the host holds handles of its nodes (they go on working
 * as before), and is closed, its temporary files deleted, when the last of
 * them is freed. Node handles outlive a closed document: after
 * CloseDocument a node's own fields still read (GetNodeType,
 * GetNodeContent, ...), every call that reaches the database fails
 * ("document is closed", "sql: database is closed"), also one that an
 * earlier read could have answered from memory (the children of a node
 * read as a leaf, a preloaded tree), and each node handle is still freed
 * with FreeHandle.
 *
 * A node handle names a node object of its own, holding the node's fields
 * as they were when the handle was made. Two handles of one stored node are
 * two objects: a change made through one is not seen through the other
 * until that node is read again, and a write through the other writes its
 * own, older fields back. (The root node from GetDocumentContentNode is the
 * exception: all its handles share the document's own root object.) Nodes
 * passed together to one call, and a document with a node, must belong to
 * one document: a call given nodes of two documents is refused ("node
 * belongs to another document") before anything is written.
 *
 *
 * TEXTS, JSON AND MEMORY
 *
 * Texts in (const char*) are zero-terminated UTF-8. They are copied when
 * the call starts: the library never keeps a pointer to host memory and
 * never frees it. A NULL text reads as "" unless the function says it
 * rejects NULL. Byte buffers in are copied the same way; their length must
 * not be negative.
 *
 * JSON texts in are read leniently: object keys match the names given here
 * exactly or without regard to letter case (unless the function says they
 * match exactly), keys the function does not know are ignored, and a JSON
 * null leaves the option unset. A known key whose value has the wrong JSON
 * type fails the call ("invalid JSON input: json: cannot unmarshal string
 * into field "inmemory" of type bool"), as does a text that is not JSON at
 * all. Numbers read into free-form values (metadata, for example) become
 * double-precision numbers, so integers beyond 2^53 lose precision.
 *
 * JSON texts out are compact, with object keys in ascending byte order for
 * maps and in declared order for records. In their strings "<", ">" and "&"
 * are written as \u003c, \u003e and \u0026, and bytes that are not UTF-8
 * as U+FFFD. Points in time are RFC 3339 texts, byte lists padded Base64,
 * and a list that does not exist is null where an empty one is [].
 *
 * Plain texts out (GetNodeContent, for example) are valid UTF-8 as well:
 * the library does not check texts in, and a text stored with invalid
 * bytes, by a host or in a file, comes back with each such byte as U+FFFD.
 * Bytes out (GetDocumentBytes, DocumentGetNativeDocumentData) are not
 * texts: they come back exactly as they were stored, never mended.
 *
 * Memory handed out belongs to the host, which frees it with the function
 * named for its kind:
 *
 *   char*      (texts, JSON)   FreeString
 *   void*      (byte buffers)  FreeBytes; the length goes to an int* argument
 *   uint64_t*  (handle arrays) FreeHandleArray, and each handle in it with
 *                              FreeHandle; the count goes to an int* argument
 *   handles in a JSON list     each with FreeHandle
 *
 * Every free function accepts NULL. The library never frees what it has
 * handed out. An int* out-argument must not be NULL: the call fails ("count
 * pointer cannot be null", "length pointer cannot be null").
 *
 *
 * RESULTS: NONE VERSUS FAILURE
 *
 * Each function returns its failure value when it fails, and records why as
 * the calling thread's last error:
 *
 *   handles                                     0
 *   texts, buffers, handle arrays               NULL
 *   counts, indexes, depths                     -1
 *   SaveDocument, PreloadForLabelling,          -1 (0 means success)
 *     ClearLabellingCache, CloseDocument
 *   HasNextNode, HasPreviousNode, NodeMatches   -1 (else 1 or 0)
 *   GetNodeConfidence                           0.0
 *   other int results                           0  (1 means success)
 *
 * A result that is merely empty or not found is no failure and records
 * nothing, yet it often looks the same: GetNodeParent returns 0 for a root
 * and for a failure, GetNodeChildren returns NULL for a leaf and for a
 * failure, GetNodeIndex returns -1 for a node without an index and for a
 * failure. Where the difference matters, clear the last error before the
 * call and look at it after:
 *
 *     ClearError();
 *     parent = GetNodeParent(node);
 *     if (parent == 0 && MorvixGetLastError() != MORVIX_ERROR_NONE) {
 *       char* why = MorvixGetLastErrorMessage();
 *       ... the call failed; why says so ...
 *       FreeString(why);
 *     }
 *
 * A successful call does NOT clear the last error: without ClearError an
 * error from an earlier call is still there after a later success. A few
 * functions never record anything (the library information functions, the
 * free functions, HasNodeConfidence and the IsNode... predicates); their
 * failure is indistinguishable from "no".
 *
 *
 * THE LAST ERROR
 *
 * Each host thread has its own last error: an integer code, read with
 * MorvixGetLastError, and a message, read with MorvixGetLastErrorMessage.
 * A failing call replaces it; ClearError removes it; nothing else changes
 * it, reading included. The codes are MORVIX_ERROR_NONE (0),
 * MORVIX_ERROR_NOT_FOUND (2, a stored record was looked up and not found),
 * MORVIX_ERROR_INVALID_STRUCTURE (4, the document's structure is invalid)
 * and MORVIX_ERROR_OTHER (100, everything else, refused arguments included).
 *
 * Messages are a chain of phrases, the outermost first, each followed by
 * ": " and its cause, e.g. "failed to open document: failed to open
 * document: document not found: stat /data/a.mrvx: no such file or
 * directory". The messages written beside a function are those a host can
 * act on; the beginning of a message is stable, the tail (from SQLite or the
 * operating system) is not, so match a message by its beginning if at all.
 *
 * The last error is kept for a while, not for ever: an error that is more
 * than five minutes old may be dropped at any moment (more than one minute
 * old while over 10,000 threads hold an error), after which the thread reads
 * MORVIX_ERROR_NONE and "". Read the error right after the call that
 * failed.
 *
 *
 * THREADS
 *
 * Any thread may call any function with any handle, at any time, also while
 * other threads use the same handles. Every operation on a document or on one
 * of its nodes runs under that document's reader-writer lock: reads share it,
 * writes hold it alone, and a read followed by a write (finding the next free
 * child index, then inserting the child) is one exclusive step. So nothing a
 * host does with handles from several threads can tear a node's fields,
 * corrupt a document or give two children one index. The lock gives no order:
 * two threads that add a child to the same parent both succeed, in an order
 * the host does not choose. Calls on different documents run in parallel.
 *
 * Two documents opened in place on one file (in one process or in two) are
 * two connections to it. Each change of the tree (an append with the index
 * it reads, an insert with the siblings it renumbers, a move, an adoption, a
 * deletion) is one write transaction of the file, so their changes never
 * interleave. So is every other call that reads what the file holds and
 * writes from it: AddNodeFeature, SetNodeFeature, RemoveNodeFeature,
 * SetNodeBBox, SetBboxFromChildren, UpdateNodeTag, RemoveNodeTag, TagNode
 * with "fixed_position", SetExternalData, GetExternalData and
 * CloseException. Neither connection loses the other's change or has its
 * own lost.
 *
 * What such a call reads (features, tags, boxes, a node's children or
 * parent) comes from the file, also while the labelling cache is loaded,
 * and what it answers is what it stored, read inside its write: a change
 * that committed is never reported as failed. A call that stops at a
 * failing step keeps the steps before it, as it does without another
 * connection. A call that finds the file busy waits up to 5 seconds, then
 * fails with "...: database is locked" and stores nothing.
 *
 * A read made of several statements (a node's descendants, ancestors, path
 * or siblings, a selection, GetNodeTypesWithCounts, GetDocumentStatistics,
 * GetTagInstances, the JSON form, the pretty pages, an extraction run)
 * reads one state of the file: the other connection's commit is seen whole
 * or not at all. It is one read transaction of the file from the read's
 * first statement to its end (none inside the document's own transaction,
 * for a document in memory, or where the labelling cache answers).
 *
 * On a file with a rollback journal such a read holds the file: a writer on
 * the other connection waits for it, and fails after its 5 seconds when the
 * read runs longer, as a selection that runs to the selector's bound can
 * (see Selection below). A file in WAL mode lets writers commit during a
 * read.
 *
 * PreloadForLabelling takes a snapshot of the file: the reads it answers
 * see the tree as loaded (with this document's own writes), not another
 * connection's commits, while the reads it does not answer see the file
 * (see PreloadForLabelling).
 *
 * Each of the two keeps its own copy of the document's metadata and labels
 * (read at the open) and writes it whole when it changes: the last writer
 * wins, and neither sees the other's change until it is opened again.
 *
 * A document that one thread closes while others are inside calls on it
 * stays until the last of those calls returns; calls that start after the
 * close fail with "invalid document handle", "document is closed" or "sql:
 * database is closed".
 *
 * A transaction belongs to its document, not to the thread that began it:
 * writes that other threads make to the document between BeginTransaction
 * and CommitTransaction become part of it, and RollbackTransaction undoes
 * them too.
 *
 * The last error belongs to the OS thread that made the call. A host whose
 * runtime moves its tasks between OS threads must keep a call and the
 * reading of its last error on one OS thread. In Go, pin the goroutine:
 *
 *     runtime.LockOSThread()
 *     h := C.OpenDocument(path, 1, 0, 0)
 *     if h == 0 { err = lastError() }   // MorvixGetLastErrorMessage
 *     runtime.UnlockOSThread()
 *
 * Every call runs to its end on the calling thread. The only threads the
 * library starts itself sweep expired entries from its internal caches; they
 * start on first use and run for the rest of the process. The library
 * cannot be unloaded (it is linked with -z nodelete).
 *
 *
 * DOCUMENTS AND FILES
 *
 * A document lives in one SQLite database, its working database. Every
 * function that changes a document writes to the working database before it
 * returns; there is no separate "commit" of single changes, and
 * BeginTransaction only groups writes so that they land together. What
 * reaches the host's own files depends on where the working database is:
 *
 *  - CreateDocument, CreateDocumentFromText: a new in-memory database.
 *    Nothing reaches a file until SaveDocument.
 *  - OpenDocument detached (detached != 0, the usual call): a private copy
 *    of the file in the temporary directory. The host's file is not touched
 *    until SaveDocument writes the document to it; closing without saving
 *    discards every change.
 *  - OpenDocument in place (detached == 0, inMemory == 0): the host's file
 *    itself. Every change is in the file as soon as the call returns, so
 *    "closing without saving" keeps everything written.
 *  - OpenDocument with inMemory != 0: a new in-memory database filled from
 *    the file (or from its copy) with the rows as the file holds them, also
 *    rows that point at rows the file lacks; changes reach a file only by
 *    SaveDocument.
 *  - OpenDocumentFromBytes: the bytes are written to a temporary file, which
 *    is opened in place (or loaded into memory) and deleted when the
 *    document closes (or as soon as it is loaded).
 *
 * The three flags of OpenDocument:
 *
 *   detached inMemory deleteOnClose  working database      deleted
 *   -------- -------- -------------  --------------------  ------------------
 *   != 0     0        any            temporary copy        the copy, at close
 *   != 0     != 0     any            memory, from a copy   the copy, once
 *                                                          loaded
 *   0        0        0              the host's file       nothing
 *   0        0        != 0           the host's file       THE HOST'S FILE,
 *                                                          at close
 *   0        != 0     0              memory, from the file nothing
 *   0        != 0     != 0           memory, from the file THE HOST'S FILE,
 *                                                          once loaded
 *
 * An opening that fails removes the temporary files it made and never the
 * host's file, whatever deleteOnClose says.
 *
 * SaveDocument writes a complete new file beside the target and renames it
 * into place, so a failed save leaves the previous file as it was. Before
 * the rename it makes sure that no other connection uses the target (and
 * refuses otherwise) and that no journal or write-ahead log of the old file
 * is left beside it, at no step leaving one that the next open would apply
 * to the new file. Saving a document onto the very file it works on (in
 * place) only writes the document's metadata and checkpoints the file.
 *
 * Temporary files go to the directory named by TMPDIR (read whenever a file
 * is made), else /tmp, with mode 0600: "mrvx_XXXXXX.mrvx" for detached
 * copies, "mrvx_bytes_XXXXXX.mrvx" for OpenDocumentFromBytes, and
 * "mrvx_export_XXXXXX.mrvx" for GetDocumentBytes (deleted before it
 * returns). CloseDocument deletes a document's temporary file, and so does
 * freeing the last handle of a document and its nodes; a crash or an exit
 * without closing leaves it behind.
 *
 * No open leaves a file beside the host's file that was not there before:
 * a file in WAL mode gets a log and a shared-memory file while SQLite reads
 * it, and they go again. A detached open leaves a log that was there (a
 * crashed writer's) as it was: its commits are read, not moved into the
 * host's file.
 *
 * A document file is untrusted input: a damaged, crafted or half-written
 * file gives a failure, never a crash. Only regular files are opened ("not a
 * regular file: <path>" for a FIFO or a device, checked without blocking),
 * and only those that are empty or begin with the SQLite header ("not a
 * document file: <path>"). A file left by a crashed writer is read as SQLite
 * reads it: its hot journal is rolled back, the commits in its write-ahead
 * log are seen, also by the copies that detached and in-memory opens work
 * on. Triggers and views in a file never run and never reach a saved file;
 * a file with a view (or another object) in place of one of the document's
 * tables is refused ("not a document file: <name> is a view, not a table"),
 * and an open that runs on for minutes is stopped ("sql: stopped at the
 * time limit"). A host path is always a path: a file named ":memory:" or
 * "file:..." is a file. Files of an older, untyped layout are converted to
 * the current layout when they are opened: the host's own file when it is
 * opened without a copy (detached == 0: in place, or loaded into memory from
 * it), else the copy. The conversion is one transaction, committed only once
 * the document has been read (from memory, when it is loaded there): an
 * opening that fails leaves the host's file exactly as it was. The old
 * tables stay beside the converted ones, and a later opening does not
 * convert again. Rows that point at rows the file lacks are converted as
 * they are, and the converted document opens every way. A tag's data is
 * stored as JSON text, as the other converted JSON values are. A row that
 * cannot be converted is left out and costs no other row; so is a metadata
 * row that is not a record the document can read (a MessagePack text, list
 * or number, or an undecodable value). A failure of the conversion itself is
 * no row's: running out of memory, an I/O error or a full disk during the
 * conversion fails the opening, and the host's file stays as it was, to be
 * converted whole by a later opening. Box coordinates and confidences are
 * stored with six decimals as "%f" writes the stored number, a 32-bit value
 * widened exactly first: a 32-bit 123.45 is stored as 123.449997, a 32-bit
 * 0.9 as 0.9, a 64-bit 2.0000025 (which is 2.00000249999...) as 2.000002.
 *
 *
 * LOGGING AND THE ENVIRONMENT
 *
 * The library writes log records to standard error, one a line: a JSON
 * object ({"time":...,"level":"INFO","msg":...,...}) by default, key=value
 * text when LOG_FORMAT is "text" in any case. LOG_LEVEL sets the lowest
 * level written: "debug", "info" (the default, also for a value not
 * recognised), "warn" or "warning", "error", in any case. Both are read
 * once, when the library is loaded: set them in the environment before
 * loading it (for a program linked against libmorvix, before the program
 * starts). Nothing else configures logging, and records go nowhere but
 * standard error. At the default level creating a document writes about a
 * dozen records and opening one a few (schema checks); LOG_LEVEL=warn keeps
 * standard error quiet unless something is wrong.
 *
 * AWS_LAMBDA_FUNCTION_NAME, read once at load, marks an AWS Lambda process
 * when it is not empty (IsLambdaEnvironment). TMPDIR is described above,
 * and TZ sets the local time zone (of log record times, for one), as in any
 * program. The library reads no other variable and no configuration file.
 */
#ifndef MORVIX_MORVIX_H_
#define MORVIX_MORVIX_H_

#include <stddef.h>
#include <stdint.h>

/*
 * The version of this header. GetLibraryVersion reports the version of the
 * loaded library as "<major>.<minor>.<patch>-develop-<build>"; a host built
 * against this header runs against a library of the same major version
 * (the SONAME is libmorvix.so.<major>).
 */
#define MORVIX_VERSION_MAJOR 0
#define MORVIX_VERSION_MINOR 1
#define MORVIX_VERSION_PATCH 0

#if defined(__GNUC__)
#define MORVIX_API __attribute__((visibility("default")))
#else
#define MORVIX_API
#endif

/* Last-error codes (MorvixGetLastError). */
#define MORVIX_ERROR_NONE 0
#define MORVIX_ERROR_NOT_FOUND 2         /* a stored record was not found */
#define MORVIX_ERROR_INVALID_STRUCTURE 4 /* invalid document structure */
#define MORVIX_ERROR_OTHER 100           /* any other failure */

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Memory handed to the host. Each accepts NULL and then does nothing.
 * ------------------------------------------------------------------------ */

/* Frees a text returned by the library. */
MORVIX_API void FreeString(char* str);
/* Frees a byte buffer returned by the library. */
MORVIX_API void FreeBytes(void* buffer);
/* Frees the memory of a handle array. The handles in it stay registered:
 * free each with FreeHandle. */
MORVIX_API void FreeHandleArray(uint64_t* handles);

/* ------------------------------------------------------------------------
 * Last error of the calling thread. None of these records an error, and
 * reading does not clear or renew the error.
 * ------------------------------------------------------------------------ */

/* MORVIX_ERROR_NONE, _NOT_FOUND, _INVALID_STRUCTURE or _OTHER. */
MORVIX_API int MorvixGetLastError(void);
/* The last error's message, "" when there is none. FreeString. NULL only
 * when no memory is left. */
MORVIX_API char* MorvixGetLastErrorMessage(void);
/* Removes the calling thread's last error. */
MORVIX_API void ClearError(void);

/* ------------------------------------------------------------------------
 * Handles. An unknown, 0 or already freed handle is ignored; nothing is
 * recorded. Freeing a document handle never saves the document; it stays
 * open while handles of its nodes are held, and closes when the last goes
 * (use CloseDocument to close it at once).
 * ------------------------------------------------------------------------ */

MORVIX_API void FreeHandle(uint64_t handle);
/* The same as FreeHandle. */
MORVIX_API void FreeTaxonomy(uint64_t handle);
/* The same as FreeHandle. */
MORVIX_API void FreeExtractionEngine(uint64_t handle);

/* ------------------------------------------------------------------------
 * Taxonomies and extraction. A taxonomy is exchanged as a JSON object keyed
 * by its field names ("ID", "Ref", "Name", "Version", "Type", "Enabled",
 * "CreatedOn", "UpdatedOn", "Description", "Taxons", "Metadata"; each taxon
 * likewise, its "Children" nested, its "ValidationRules" with lower camel
 * keys such as "ruleFormula"). Keys are read in any letter case; every key
 * is written, absent lists and maps as null, times in RFC 3339 (an unset
 * time as "0001-01-01T00:00:00Z"). A taxon's path is its own "Path" when
 * it gives one, at any depth; without one, a top-level taxon's path is its
 * "Name" and a nested taxon's is its parent's path, "/" and its "Name".
 * Tags name taxons by these paths, and data objects and attributes carry
 * them. Formula references name taxons by their names ("ExternalName" where
 * one is given): "{lines/amount}" reaches the amounts of the group "lines"
 * whether or not "lines" gives a "Path" of its own (with "Path":
 * "inv/items" its amounts are tagged "inv/items/amount"). An attribute's
 * value is converted by the type of the taxon at the attribute's path, also
 * where taxons of one name differ in type (a field "amount" beside a group
 * "lines" with an "amount" of its own); only an attribute whose path names
 * no taxon is typed by the first taxon of its name.
 *
 * An extraction engine works on one document and a list of taxonomies. Each
 * run turns the tags whose names are taxon paths into data objects and
 * attributes, adds derived values (metadata, CEL expressions, formulas,
 * external data), checks the taxons' validation rules, and then, in one
 * write transaction of the file, replaces the document's stored taxonomies
 * with the engine's, as given to CreateExtractionEngine whichever run of the
 * engine it is (a taxonomy that cannot be stored, such as a second one with
 * the same "Ref", ends that step: the earlier set stays deleted, the
 * taxonomies before it stay stored, and the run goes on), and
 * every stored data object, attribute and data exception of the document:
 * a failing run leaves the stored results as they were. The run stores
 * attributes and data exceptions as it made them: an extracted empty text
 * (such as the blank attribute of a field whose fallback is enabled) is
 * stored as "" and read back as "value":"", apart from an absent value; a
 * data exception copied from a content exception has the zero time and an
 * empty closing comment. DocumentCreateDataAttribute and
 * DocumentUpdateDataAttribute store an empty text as absent. An engine
 * refers to its document without holding its handle: CloseDocument or
 * FreeHandle on the document leaves the engine (whose runs then fail), and
 * freeing the engine leaves the document. Engine handles are freed with
 * FreeExtractionEngine, taxonomy handles with FreeTaxonomy.
 *
 * Dates in attribute values (types "DATE" and "DATE_TIME") and in formulas
 * are read by a tolerant reader: numeric and month-name dates, month first,
 * with optional times and zones, UTC when a text gives none. A date text is
 * read whole or not at all: a text with digits, a time or an offset that no
 * reading takes up is refused, never read in part. A formula's date text
 * that no other reading takes is read as an English phrase ("next friday",
 * "in 3 days", a bare weekday such as "friday") when it holds a relative
 * word anywhere, inside longer words too ("day" in "friday"); "Daylight"
 * holds one but is no phrase, and no date. When an attribute value's "-"
 * separators are read as "/", an offset's sign is kept, so that
 * "2012-08-03 13:31:59 -0600" converts.
 * ------------------------------------------------------------------------ */

/* A new taxonomy handle, 0 on failure ("taxonomy JSON cannot be nil",
 * "failed to parse taxonomy JSON: ..."). No field is required. */
MORVIX_API uint64_t LoadTaxonomy(const char* taxonomyJson);
/* As LoadTaxonomy, from the file at path ("path cannot be nil", "failed to
 * read taxonomy file: ...", "failed to parse taxonomy JSON from file:
 * ..."). */
MORVIX_API uint64_t LoadTaxonomyFromFile(const char* path);
/* The taxonomy as compact JSON. FreeString. NULL on failure ("invalid
 * taxonomy handle", "handle does not contain a taxonomy"). */
MORVIX_API char* GetTaxonomyJSON(uint64_t taxonomy);
/* 1 when the text is a taxonomy with a "Ref" and a "Name", else 0 with the
 * reason recorded ("invalid taxonomy JSON: ...", "taxonomy ref is
 * required", "taxonomy name is required"). Nothing is stored. */
MORVIX_API int ValidateTaxonomy(const char* taxonomyJson);
/* A new engine for the document and the JSON list of taxonomies (null and
 * [] are accepted). 0 on failure ("invalid document handle", "handle does
 * not contain a document", "taxonomies JSON cannot be nil", "failed to
 * parse taxonomies JSON: ..."). Nothing is read or written yet. */
MORVIX_API uint64_t CreateExtractionEngine(uint64_t document,
                                           const char* taxonomiesJson);
/* Runs the engine and saves its results; the number of root data objects, -1
 * on failure ("invalid extraction engine handle", "handle does not contain
 * an extraction engine", "extraction and save failed: ..."). Runs of one
 * engine from several threads take turns.
 *
 * A run stores its taxonomies and its results in one write transaction of
 * its own, so the file holds one whole run: another run, of this document
 * or of another connection to the file, never comes between them. Inside
 * the document's open transaction (BeginTransaction) a run is refused
 * before anything is stored ("extraction and save failed: commit or roll
 * back the transaction before running an extraction"). A run that cannot
 * get the file within its wait (another connection writing for longer than
 * 5 seconds), for its reading or for its store, fails after that one wait
 * and stores nothing ("extraction and save failed: ...: database is
 * locked"), and so does a run whose store meets an error that ends its
 * transaction (an I/O error, a full disk). A taxonomy that cannot be
 * stored as given (two with one "Ref") ends the storing of the taxonomies,
 * which keeps what it stored before, and the run goes on; a run whose
 * results cannot be stored fails and leaves the stored results as they
 * were, its taxonomies stored. A run reads one state of the file: its list of
 * tagged nodes and what it reads of them (their tags, texts, places and boxes)
 * are one read, whatever another connection commits meanwhile (but see Reruns
 * below).
 *
 * Group uuids. Tags that share a group uuid make one data object, whatever
 * fields other groups have and whatever the taxonomy's top level (the
 * fields "addr/city" and "addr/zip" of a top-level "addr" that is not a
 * group share their group uuid's object). A tag without a cell index counts
 * only the earlier tags of its name with the same group uuid, so each
 * group's fields start at cell 0; a name tagged twice with one group uuid
 * makes a row per occurrence ("G", then "G1", "G2"). The tags of a group
 * uuid never join another group's object, also when they have no uuid of
 * their own.
 *
 * Tags without a uuid of their own. A tag without a uuid (AddTag gives
 * none) is a value of its own; one stored tag linked to several nodes is
 * one value of them all.
 *
 * Rows without a group uuid. They number their rows among themselves: a tag
 * without a cell index takes the row after that of the last earlier tag of
 * its name that has no group uuid either, so with no group uuids the n-th
 * tag of each name goes to the n-th row. A tag's cell index is its row, and
 * later tags of its name count on from it. A row is its group and its row
 * number under the parent group uuid its tags name: its tags that name no
 * parent belong to it, whichever comes first, and only a tag that names
 * another parent makes another row there (where the tags of one row number
 * name several parents, those that name none go with the least of them).
 * The order of one row's tags changes nothing. A row is whole: its direct
 * fields and those below a taxon that is not a group alike are never split,
 * and they share one uuid, that of the group and the row number. A row
 * joins the object at its row's place among its taxon's objects (those of
 * group uuids included) only where that object hangs under the parent the
 * row names and holds no other row and none of the row's fields; otherwise
 * it makes an object of its own, under the parent it names. A row that
 * names a parent no object holds joins no object by position: its object
 * hangs where a row naming no parent would. No object holds one field twice
 * from two rows, two rows, the fields of two group uuids, or a line of
 * another parent.
 *
 * Nested groups. A group hangs under the parent group uuid that the first
 * of its tags to name one names. A group below a taxon that is not a group
 * ("inv/addr/lines", "addr" not a group) hangs under the objects of the
 * nearest group above it ("inv"): under the one its tags' parent group uuid
 * names, else under the first, as any group without a parent group uuid
 * does. A parent group uuid names an object of the group the child hangs
 * under, never one of another taxon given the same uuid (a "place" and an
 * "invoice" both tagged "I1"), whatever the order of the taxonomies; a
 * child whose parent group uuid names none of them hangs as a group
 * without one does.
 *
 * Shared group uuids. Every group of tags gives its data objects, also
 * where groups of different paths share a group uuid (fields of "inv" and
 * of its group "inv/lines", or two top-level groups, tagged with one
 * "group_uuid"): the first object, in the order of the taxons, keeps the
 * uuid, and each later one is stored with that uuid followed by the
 * smallest number that no other object of the run has ("U" gives "U1",
 * then "U2"), as the rows of one group are numbered; a nested group's
 * objects stay under their parent's.
 *
 * Fields. The fields of an object are every field below its group that no
 * nearer group holds, a field below a taxon that is not a group included
 * ("inv/addr/name" in a group "inv", "addr" not a group), and they are told
 * apart by their paths, also where two share a name ("inv/name" and
 * "inv/addr/name"): each value is derived, given its fallback or blank
 * value (which carries the field's path), filled in from the previous
 * object that holds the field and validated as the field at its own path.
 * A formula's reference by path (such as "{../name}") reads the values at
 * that field's path, and so does one by a field's external name;
 * "{addr/name}" reaches the field "name" of the objects of a group at
 * "inv/addr" only (an empty list where "addr" is not a group). A bare name
 * ("{name}") still collects every value of that name the object holds,
 * whatever its path: a list when there are two. An expression
 * getAttribute('Town') copies the value of a field labelled "Town" that the
 * object holds: a direct field of its group first, then one below a taxon
 * that is not a group. The validation rules of every field an object holds
 * are checked: against each value at the field's path, or once on the
 * object when it has none.
 *
 * Reruns. An engine keeps, for its later runs, what its first run read of
 * the nodes it extracted (their tags, parents, children, boxes and places
 * on their page, the texts of their subtrees) and the content exceptions.
 * Each run reads afresh its list of tagged nodes, with each node's own
 * text, and what the caches lack of the nodes on it: a rerun takes in the
 * nodes tagged since, leaves out every node that has no tag left, and takes
 * a value from a node's own text as it is now; but a node it read before
 * keeps the tags it had then (a tag added to it, or taken from it while
 * another stays, goes unseen), a value taken from a subtree's text (a taxon
 * of ALL_CONTENT or DERIVED, or a tag without a value on a node without
 * text of its own) is that text as the first run read it, so that one
 * rerun can store a node's new text beside its subtree's old one, and
 * content exceptions added since go unseen too. To extract a changed
 * document afresh, create a new engine. */
MORVIX_API int ProcessAndSaveExtraction(uint64_t engine);
/* The content exceptions the engine took from the document, as a JSON list
 * ("[]" before a run). FreeString; NULL on failure. */
MORVIX_API char* GetContentExceptions(uint64_t engine);
/* The document taxon validations of the engine's last run, as a JSON list
 * of {"taxonomyRef", "taxonPath", "validation"} ("[]" before a run).
 * FreeString; NULL on failure. */
MORVIX_API char* GetDocumentTaxonValidations(uint64_t engine);

/* ------------------------------------------------------------------------
 * Library information. None of these fails or records an error.
 * ------------------------------------------------------------------------ */

/* "<major>.<minor>.<patch>-develop-<build>", the first three as the
 * MORVIX_VERSION_ macros of the header the library was built with.
 * FreeString. */
MORVIX_API char* GetLibraryVersion(void);
/* JSON {"buildTime","compiler","gitCommit","lambda","platform","version"}.
 * FreeString. */
MORVIX_API char* GetBuildInfo(void);
/* 1 when AWS_LAMBDA_FUNCTION_NAME was set (non-empty) at load, else 0. */
MORVIX_API int IsLambdaEnvironment(void);
/* JSON {"activeHandles":N,"isLambda":bool}; N counts the handles of every
 * kind that are neither freed nor closed. FreeString. */
MORVIX_API char* GetMemoryStats(void);
/* Returns unused heap memory to the system (does nothing inside AWS
 * Lambda). */
MORVIX_API void ForceGarbageCollection(void);

/* ------------------------------------------------------------------------
 * Document lifecycle. The creating and opening functions return a new
 * document handle, 0 on failure; end it with CloseDocument. See DOCUMENTS
 * AND FILES above for where each document's data lives.
 * ------------------------------------------------------------------------ */

/* A new empty in-memory document with a root node of type "root".
 * options: NULL, "" or a JSON object with the optional keys
 *   "metadata"      object: "uuid", "version", "labels", "mixins", "source"
 *                   and "statusId" become the document's metadata, every
 *                   other key goes into its nested "metadata" object;
 *   "source"        object: the source description ("originalFilename",
 *                   "mimeType", "connector", "headers", ...); replaces a
 *                   "source" given inside "metadata";
 *   "deleteOnClose", "inmemory" (booleans), "mrvxPath", "uuid" (texts) and
 *   "contentNode" (object) are accepted and change nothing: a new document
 *   is always in memory and reaches a file only by SaveDocument.
 * Fails with "invalid JSON input: ..." for a text that is not a JSON object
 * or a known key of the wrong type. */
MORVIX_API uint64_t CreateDocument(const char* options);
/* A new in-memory document from text. With a non-empty separator the text
 * is split at every separator and each piece that is not blank becomes a
 * "text" child of the root, trimmed, its index the piece's position among
 * all pieces (blank ones counted); with separator NULL or "" the root's
 * content is the whole text. The document's metadata "source" is
 * {"connector":"text"}. inMemory is not used (the document is always in
 * memory). Fails with "text cannot be nil" for text NULL. */
MORVIX_API uint64_t CreateDocumentFromText(const char* text,
                                           const char* separator, int inMemory);
/* A new in-memory document from the JSON form that GetDocumentJSON writes.
 * Taken from the object: "uuid", "version", "ref" and "statusId" (non-empty
 * texts), "metadata" (object: each key set in the free metadata map, null
 * removing it), "labels" (texts and the "name" of objects), "mixins" (texts,
 * repeats dropped), "source" (object), and "content_node": a tree of
 * objects {"type", "content", "index", "features", "children"} that becomes
 * the document's root, with new node ids; children are numbered 0, 1, 2,
 * ... in list order and only the top node keeps its "index"; features are
 * added as AddFeature does ("tag" features make tags, "spatial" "bbox" sets
 * the box). "validations" (objects) and "contentExceptions" (objects; only
 * "message", "exceptionType" and "nodeUuid" are read) fill the document's
 * in-memory lists. Other keys are ignored (the "exceptions" that
 * GetDocumentJSON writes among them); JSON null gives an empty document.
 * Everything is written in one transaction: on failure no document is
 * made. unused is not read. Messages: "JSON data cannot be nil"; "failed to
 * import document from JSON: failed to parse JSON: ..." (not JSON, not an
 * object, nested deeper than 512 levels, "...: json: text exceeds
 * 1073741824 bytes", or "...: json: more than 16777216 values", counting
 * one for the text and one for each '[', '{' and ',' outside strings,
 * enough for documents of several hundred thousand nodes); "failed to
 * import document from JSON: failed to create content node: ..." (e.g.
 * "...: failed to add feature during deserialization: feature type cannot
 * be empty", with "failed to create child node: " once per level below the
 * top). */
MORVIX_API uint64_t CreateDocumentFromJSON(const char* json, int unused);
/* Opens a document file; the flags are in the table of DOCUMENTS AND FILES
 * (detached != 0 and the others 0 is the usual call). Messages:
 *   "path cannot be nil";
 *   "failed to open document: failed to open document: path is empty";
 *   "failed to open document: failed to open document: document not found:
 *    stat <path>: no such file or directory", or "...: path is a directory:
 *    <path>";
 *   "failed to open document: failed to open document: not a regular file:
 *    <path>" or "...: not a document file: <path>";
 *   "failed to open document: failed to open document: database connection
 *    error: ..." for a database that cannot be opened or copied, or a file
 *    of the older layout whose conversion fails ("...: failed to create
 *    database: failed to migrate old schema: failed to migrate old schema:
 *    migration failed: failed to migrate content node parts: ..." and so
 *    on, also for an I/O error or want of memory during the conversion). */
MORVIX_API uint64_t OpenDocument(const char* path, int detached, int inMemory,
                                 int deleteOnClose);
/* Opens a document from the bytes of a document file (copied at entry; see
 * GetDocumentBytes). NULL data is allowed only with length 0. Messages:
 * "length cannot be negative", "data cannot be null", "failed to open
 * document from bytes: ..." (e.g. bytes that are no document database). */
MORVIX_API uint64_t OpenDocumentFromBytes(const void* data, int length,
                                          int inMemory);
/* Saves the document as a document file at path, creating missing
 * directories; the document goes on working where it did. 0 on success, -1
 * on failure. Messages: "path cannot be nil"; "failed to save document:
 * path is empty"; "failed to save document: cannot save in-memory document
 * as in-memory" (path ":memory:"; for a document on a file "...: cannot
 * save document as in-memory"); "failed to save document: commit or roll
 * back the transaction before saving"; "failed to save document: sql: the
 * transaction was rolled back by an earlier error: ..." (see
 * RollbackTransaction); "failed to save document: <path> is
 * in use by another connection: ..."; "failed to save document: not a
 * regular file: <path>"; "failed to save document: database connection
 * error: ..." (e.g. "mkdir <dir>: permission denied"). */
MORVIX_API int SaveDocument(uint64_t document, const char* path);
/* The document as the bytes of a document file (starting "SQLite format
 * 3"); the size goes to *length. FreeBytes. NULL on failure, *length then
 * unwritten. Documents of 2 GiB and more fail, as does a call inside an open
 * transaction ("...: commit or roll back the transaction before saving") or
 * after an error ended it (see RollbackTransaction). */
MORVIX_API void* GetDocumentBytes(uint64_t document, int* length);
/* The whole document as JSON, two-space indented, object keys in ascending
 * byte order: "content_node" (the root: "children" (list of node objects),
 * "confidence", "content", "features" (list of {"featureType", "name",
 * "value"}: stored features, then one "tag" feature per tag name, then the
 * "spatial" "bbox" feature), "id", "index", "type", "virtual" (only true)),
 * "labels", "metadata" (when not empty), "mixins", "ref" (when not empty),
 * "source", "statusId", "uuid", "version" (the metadata keys only when
 * set), and the in-memory lists when not empty: "exceptions" ({"details",
 * "groupUuid", "message", "nodeUuid", "severity", "tag", "type"}) and
 * "validations" ({"taxonPath", "taxonomyRef", "validation"}). Children are
 * listed in the order GetNodeChildren gives (a node without an index first).
 * FreeString. NULL on failure: "failed to export document to JSON:
 * ..." (e.g. "...: failed to marshal to JSON: json: unsupported value:
 * NaN"). */
MORVIX_API char* GetDocumentJSON(uint64_t document);
/* Loads the document's node tree (with its boxes, tags and features) into
 * memory so that tree reads answer without SQL, until ClearLabellingCache
 * or a rollback. What it loads is a snapshot of the file, kept up to date
 * with this document's own writes only. On a file that another connection
 * also writes (a second document opened in place on it, in this process or
 * another), the reads it answers give the tree as loaded, and the reads it
 * does not answer give the file: after the other connection moves a node X
 * from parent A to parent B, GetNodeChildren(A), GetNodeAncestors,
 * GetNextNode, a node's page, depth and path, its text with its
 * descendants' and DocumentSelect still answer X under A, while
 * GetNodeSiblings(X), GetDocumentJSON, the lines and GetDocumentStatistics
 * answer X under B, and ProcessAndSaveExtraction reads the file. A write of
 * this document to a node's feature, its tags of one name or its box reads
 * that key from the file and stores from it (see THREADS above); the
 * snapshot then holds the key as the file does after the write, the other
 * connection's change to it included, so the node's reads list the key
 * once, as stored. ClearLabellingCache then PreloadForLabelling takes in
 * the other connection's commits. 0 on success, -1 on failure. */
MORVIX_API int PreloadForLabelling(uint64_t document);
/* Drops what PreloadForLabelling loaded. 0 on success, -1 on failure. */
MORVIX_API int ClearLabellingCache(uint64_t document);
/* BEGIN IMMEDIATE / COMMIT / ROLLBACK on the document's database. 1 on
 * success, 0 on failure. Transactions do not nest: a second BeginTransaction
 * fails with "failed to begin transaction: cannot start a transaction within
 * a transaction", a commit or rollback without one with "failed to commit
 * transaction: ..." / "failed to rollback transaction: ...". A transaction
 * belongs to the document, not to a thread (see THREADS); closing the
 * document rolls an open one back. A rollback (and a commit that fails and
 * leaves no transaction open) also puts back what the document holds in
 * memory as it was at BeginTransaction: its metadata (free metadata, labels,
 * mixins, source, status), the validations and content exceptions of its
 * JSON and its root object, so that no later write stores what was rolled
 * back; a second BeginTransaction that fails changes none of this.
 *
 * Node handles follow too, and the document keeps nothing per node for it.
 * A handle that read or changed its node inside a transaction that was
 * rolled back (or inside an earlier transaction: which transactions were
 * rolled back is not kept) forgets what it held of the node and reads it
 * again at its next call (once the document is closed it can read nothing,
 * and answers as a freed handle), keeping only what SetNodeType and
 * SetNodeIndex changed on it and no write has stored yet (its next write
 * stores it; a type created inside the transaction goes with the rollback,
 * and the handle's change to it too: the handle keeps the latest type it
 * set before that is still stored). A handle that neither read nor changed
 * its node inside a transaction holds nothing a rollback undid and answers
 * as before; a rollback that undid nothing changes no answer. A
 * node created in the rolled-back transaction no longer exists, even once a
 * new node takes its id, and neither does a node that a handle reads again
 * and finds deleted (through any handle or connection): every call through
 * such a handle answers as through a freed handle ("invalid node handle",
 * or the name of the argument: "invalid parent handle", "invalid child
 * handle at index 0", ...), also once the document is closed, and the lists
 * of children to delete or to keep of DeleteNodeChildren pass it over as
 * they pass over an unknown handle. So a handle never answers a value
 * written in a rolled-back transaction, nor one that another handle changed
 * in memory only. A call that another thread's rollback overlaps answers
 * as if it ran wholly before the rollback or wholly after it.
 *
 * An error that ends the transaction under a call (an I/O error, a full
 * disk, no memory: SQLite rolls it back itself) fails that call, and every
 * later write of the document fails too ("...: sql: the transaction was
 * rolled back by an earlier error: <error>"), a second BeginTransaction and
 * SaveDocument included, until the host ends the transaction:
 * CommitTransaction then fails with that message and RollbackTransaction
 * succeeds; either puts back what the document holds in memory, as a
 * rollback does. Only these end it: reads go on meanwhile, and a read (of
 * the tree, a selection, the JSON form, the statistics) that reads the file
 * in a read transaction of its own ends that read alone. So no write made
 * after such an error is stored outside the transaction it belonged to.
 * Outside a transaction, the call that meets such an error ends its own
 * transaction: the next write runs as usual. */
MORVIX_API int BeginTransaction(uint64_t document);
MORVIX_API int CommitTransaction(uint64_t document);
MORVIX_API int RollbackTransaction(uint64_t document);
/* Closes the document without saving: closes its database, deletes its
 * temporary file (and the host's file where the open flags say so) and
 * retires the handle. Node handles of the document stay registered until
 * freed. 0 on success, -1 on failure ("invalid document handle" for an
 * unknown or already closed handle). */
MORVIX_API int CloseDocument(uint64_t document);

/* ------------------------------------------------------------------------
 * Content nodes. Every function returning a node returns a new handle
 * (FreeHandle). Node handles stay registered after their document closes;
 * work on such nodes then fails.
 * ------------------------------------------------------------------------ */

/* A new stored node without a parent. content NULL = "", index < 0 = no
 * index. */
MORVIX_API uint64_t CreateContentNode(uint64_t document, const char* nodeType,
                                      const char* content, int index);
/* DocumentCreateNodeWithOptions(document, nodeType, content, 0, 0, -1). */
MORVIX_API uint64_t DocumentCreateNode(uint64_t document, const char* nodeType,
                                       const char* content);
/* A new node of the document. A virtual node is neither stored nor added to
 * the parent; otherwise it is stored and, when parent != 0, added to it at
 * index (index < 0 = after the last child) by the rules of AddChildContent,
 * and stored only when that succeeds: a refusal ("child index out of
 * range", "parent node is not stored: node <id>", see "Children and
 * structure") stores no node. A parent of another document fails with "node
 * belongs to another document". */
MORVIX_API uint64_t DocumentCreateNodeWithOptions(uint64_t document,
                                                  const char* nodeType,
                                                  const char* content,
                                                  int isVirtual,
                                                  uint64_t parent, int index);
/* A new stored child of parent (index < 0 = after the last child). A
 * parent that is not stored fails with "failed to add child content: parent
 * node is not stored: node <id>" and stores nothing. A node type that the
 * document does not have yet is stored before the node, once the parent is
 * known to be stored: it stays when adding the node then fails ("child
 * index out of range", a database failure) and shows in
 * GetNodeTypesWithCounts with a count of 0. */
MORVIX_API uint64_t AddChildContent(uint64_t parent, const char* nodeType,
                                    const char* content, int index);
/* A new handle of the document's root node; 0 when it has none. */
MORVIX_API uint64_t GetDocumentContentNode(uint64_t document);
/* Makes node the document's root object (node 0 = none); nothing is stored.
 * 1 on success, 0 on failure ("node belongs to another document" for a
 * node of another document, "invalid node handle" for a node created in a
 * transaction that was rolled back, see RollbackTransaction). */
MORVIX_API int SetDocumentContentNode(uint64_t document, uint64_t node);

/* Node fields. Getters of fields read the node object held by the handle,
 * not the database (after a rollback the object may first read its node
 * again, see RollbackTransaction), and keep answering after the document
 * closes (GetNodeContentParts and GetNodeAllContent read the database, and
 * fail then); texts are freed with FreeString. Setters return 1 on success,
 * 0 on failure; a setter whose write fails leaves the node object as it
 * was.
 * SetNodeContent, SetNodeVirtual and SetNodeConfidence write their own field
 * when the node is stored, with the type and index when SetNodeType or
 * SetNodeIndex changed them on this handle since, and nothing else: what
 * another handle of the same node wrote stays. SetNodeContent replaces the
 * stored content parts with one text part holding the content. */
MORVIX_API char* GetNodeType(uint64_t node);
/* Creates the node type in the document when missing; the stored node
 * takes the new type when it is next written back. */
MORVIX_API int SetNodeType(uint64_t node, const char* nodeType);
MORVIX_API char* GetNodeContent(uint64_t node);
/* Writes the node back when it is stored. content NULL = "". */
MORVIX_API int SetNodeContent(uint64_t node, const char* content);
/* -1 when the index is unset (nothing recorded) or on failure. */
MORVIX_API int GetNodeIndex(uint64_t node);
/* Changes the node object only (index < 0 clears it); the stored node takes
 * it when it is next written back. */
MORVIX_API int SetNodeIndex(uint64_t node, int index);
/* The id's lower 32 bits; 0 for a node never stored or on failure. */
MORVIX_API int GetNodeID(uint64_t node);
/* The decimal text of the id, "" for a node never stored. FreeString. */
MORVIX_API char* GetNodeUUID(uint64_t node);
/* 1 or 0; 0 on failure. */
MORVIX_API int IsNodeVirtual(uint64_t node);
/* Writes the node back when it is stored. */
MORVIX_API int SetNodeVirtual(uint64_t node, int isVirtual);
/* 0 when unset (nothing recorded) or on failure. */
MORVIX_API double GetNodeConfidence(uint64_t node);
/* Writes the node back when it is stored. Fails with "confidence must be a
 * finite number" for NaN and infinities. */
MORVIX_API int SetNodeConfidence(uint64_t node, double confidence);
/* 1 when the confidence is set, else 0; records nothing. */
MORVIX_API int HasNodeConfidence(uint64_t node);
/* JSON array of the stored parts in position order: a string per text part,
 * a number (the child's index) per child part. FreeString. */
MORVIX_API char* GetNodeContentParts(uint64_t node);
/* Replaces the stored parts with a JSON array of strings and numbers
 * (NULL = empty array); stores the node first when it is not stored.
 * Messages: "failed to parse content parts JSON: ...", "invalid content
 * part type at index N: expected string or number". */
MORVIX_API int SetNodeContentParts(uint64_t node, const char* partsJson);
/* The contents of the node and its descendants in document order, empty ones
 * left out, joined with separator (NULL = " "), each trimmed when trim != 0.
 * FreeString. */
MORVIX_API char* GetNodeAllContent(uint64_t node, const char* separator,
                                   int trim);

/* ------------------------------------------------------------------------
 * Tree navigation. Nothing is changed; every node returned is a new handle
 * (FreeHandle). Type patterns are RE2 expressions searched anywhere in a
 * node's type; NULL, "" and ".*" mean every type, and a pattern that does
 * not compile fails with "invalid node type regex: ...".
 * ------------------------------------------------------------------------ */

/* The next / previous sibling passing the filter; 0 when none. traverse is
 * not used. */
MORVIX_API uint64_t GetNextNode(uint64_t node, const char* typePattern,
                                int skipVirtual, int includeEmpty,
                                int traverse);
MORVIX_API uint64_t GetPreviousNode(uint64_t node, const char* typePattern,
                                    int skipVirtual, int includeEmpty,
                                    int traverse);
/* 1 or 0, -1 on failure. HasNextNode admits empty siblings, HasPreviousNode
 * does not. */
MORVIX_API int HasNextNode(uint64_t node, const char* typePattern,
                           int skipVirtual);
MORVIX_API int HasPreviousNode(uint64_t node, const char* typePattern,
                               int skipVirtual);
/* Handle arrays: the count goes to *count (which must not be NULL); NULL and
 * count 0 when the list is empty or on failure. FreeHandleArray, and each
 * handle with FreeHandle. */
MORVIX_API uint64_t* GetNodeSiblings(uint64_t node, int* count);
/* From the root down to the node itself. */
MORVIX_API uint64_t* GetNodePath(uint64_t node, int* count);
/* Root first, parent last. */
MORVIX_API uint64_t* GetNodeAncestors(uint64_t node, int* count);
/* Pre-order. */
MORVIX_API uint64_t* GetNodeDescendants(uint64_t node, int* count);
/* Number of ancestors; -1 on failure. */
MORVIX_API int GetNodeDepth(uint64_t node);
/* Index of the node or its nearest "page" ancestor, 0 without one; -1 on
 * failure. */
MORVIX_API int GetNodePage(uint64_t node);
/* The child with the smallest / greatest index; 0 when there are none. */
MORVIX_API uint64_t GetNodeFirstChild(uint64_t node);
MORVIX_API uint64_t GetNodeLastChild(uint64_t node);
/* The smallest / greatest child index; -1 when none or on failure. */
MORVIX_API int GetFirstChildIndex(uint64_t node);
MORVIX_API int GetLastChildIndex(uint64_t node);
/* The child with that index, or a new unstored virtual node standing in for
 * a gap between children; 0 when neither. The gap node carries the tree's
 * repositories only: tree reads from it work (the nodes they reach are
 * ordinary nodes), but its content parts, features, tags and box are never
 * stored. GetNodeContentParts, SetNodeContentParts, SetBboxFromChildren,
 * GetAllNodeFeatures, RemoveAllNodeFeatures, GetNodeTags, RemoveAllNodeTags
 * and TagNode with "fixed_position" fail with "repository not initialized"
 * (UpdateNodeTag and RemoveNodeTag: "failed to find tag: repository not
 * initialized"); SetNodeBBox and the "spatial" "bbox" feature with
 * "...bounding box persistence requires full repository manager (use
 * SetRepositoryManager)", TagNode, AddTag and "tag" features with "...tag
 * persistence requires ...", other feature writes with "feature persistence
 * requires ..."; GetNodeBBox gives NULL, HasNodeBBox, HasNodeFeature and
 * HasNodeTag 0, ClearNodeBBox and RemoveNodeFeature succeed doing nothing.
 * Only adding a child under it stores it, as any parent never stored. */
MORVIX_API uint64_t GetNodeAtChildIndex(uint64_t node, int index);
/* Silent predicates: 1 or 0; failures give 0 and record nothing. */
MORVIX_API int IsNodeRoot(uint64_t node);
MORVIX_API int IsNodeFirstChild(uint64_t node);
MORVIX_API int IsNodeLastChild(uint64_t node);
MORVIX_API int IsNodeLeaf(uint64_t node);
/* 1 when the RE2 pattern (NULL reads as "", which matches every type) is
 * found anywhere in the node's type, 0 when not; -1 on failure, e.g.
 * "invalid regex pattern: ..." for a pattern that does not compile. */
MORVIX_API int NodeMatches(uint64_t node, const char* pattern);

/* ------------------------------------------------------------------------
 * Selection. A selector is a path expression over the content tree, e.g.
 * "//line[hasTag('total')]". Parsed selectors are kept in a process-wide
 * cache by their exact text (up to 100, each for up to 30 minutes), so a
 * selector used again is not parsed again; it is evaluated anew on every
 * call. variablesJson is NULL, "", "{}" or a JSON object whose members the
 * selector reads as "$" followed by the key (numbers as doubles); anything
 * else fails with "invalid variables JSON: ...". Selector errors come as the
 * language gives them ("parse error: ...", "evaluation error: ...").
 * Matching nodes come in document order (by the indexes on the path from
 * the root), a node selected twice listed twice. Every node returned is a
 * new handle (FreeHandle); handle arrays go with FreeHandleArray.
 *
 * What the language reads:
 * - A selector is one expression and nothing else: input left after it is
 *   a parse error naming the first token not read ("parse error: syntax
 *   errors: [line 1:7 extraneous input 'junk' expecting <EOF>]" for
 *   "//line junk"; likewise "//line ]", "a )", "/ /", "x:y:z", "*:a",
 *   "x/content()"); white space at the end is no input.
 * - XPath's axes written with "::" are read as axes; those the language
 *   does not have fail when evaluated with "unsupported axis: <name>"
 *   (following-sibling, preceding-sibling, following, preceding,
 *   ancestor-or-self, ancestor, attribute, namespace), at the top and
 *   inside brackets alike.
 * - Nesting is limited (parentheses, brackets, arguments, unary minus: 256
 *   levels, "selector nesting too deep"), length is not: a union of
 *   thousands of terms, a path of hundreds of steps or a long chain of
 *   "or" parses.
 * - "//x[p]" selects the root when it is of type x and passes p, as "//x"
 *   does: a predicate that is always true never changes a result.
 * - "//descendant-or-self::x", with or without a predicate the repository
 *   can answer (hasTag, hasFeature), is answered as "//x" is: each node
 *   once and, from a node, only nodes at or below it.
 * - A part of a selector whose value is the same for every node (an
 *   absolute path, a literal, a variable, count() of those) is evaluated
 *   once per call, not once per node.
 * - A call stops with "evaluation error: selector evaluation limit
 *   exceeded" once its work (database reads of the tree, nodes handled,
 *   expressions evaluated, each counted at what it costs) passes about
 *   five seconds of a quiet machine's time, the same bound for every
 *   document, preloaded or not. A selector that finishes within about
 *   five seconds is never refused; a runaway one (reading the tree over
 *   and over again) is refused after about that long. On a busy or slower
 *   machine the bound is the same amount of work, so it takes longer.
 *   A list of nodes holds at most 16,777,216 nodes (the same limit error).
 * ------------------------------------------------------------------------ */

/* From the document's root. NULL and count 0 when nothing matches or the
 * document has no root; with firstOnly non-zero only the first match (count
 * 1). Fails with "document is closed" on a closed document. */
MORVIX_API uint64_t* DocumentSelect(uint64_t document, const char* selector,
                                    const char* variablesJson, int firstOnly,
                                    int* count);
/* The first match from the document's root; 0 when none (nothing
 * recorded) or on failure. */
MORVIX_API uint64_t DocumentSelectFirst(uint64_t document,
                                        const char* selector,
                                        const char* variablesJson);
/* From the node; NULL and count 0 when nothing matches or on failure. */
MORVIX_API uint64_t* SelectNodes(uint64_t node, const char* selector,
                                 const char* variablesJson, int* count);
/* The first match from the node; 0 when none (nothing recorded) or on
 * failure. */
MORVIX_API uint64_t SelectSingleNode(uint64_t node, const char* selector,
                                     const char* variablesJson);

/* ------------------------------------------------------------------------
 * Look-ups and counts
 * ------------------------------------------------------------------------ */

/* The node whose id has this decimal text; 0 when none (also for a text
 * that is not a decimal id). FreeHandle. */
MORVIX_API uint64_t GetNodeByUUID(uint64_t document, const char* uuid);
/* The node with this id; 0 when none. FreeHandle. */
MORVIX_API uint64_t GetNodeByNumericID(uint64_t document, uint64_t id);
/* JSON array of new handles of the nodes of exactly this type, in id order,
 * e.g. "[12,13]". FreeString, and each handle in it with FreeHandle. */
MORVIX_API char* GetNodesByType(uint64_t document, const char* nodeType);
/* Number of nodes of exactly this type; -1 on failure. */
MORVIX_API int64_t GetNodeCountByTypeName(uint64_t document,
                                          const char* nodeType);
/* JSON array of {"count","id","name"} per node type. FreeString. */
MORVIX_API char* GetNodeTypesWithCounts(uint64_t document);

/* ------------------------------------------------------------------------
 * Children and structure. Deleting a node deletes its subtree; other handles
 * of deleted nodes stay registered until freed. Moving a node under itself
 * or its own descendant is refused ("cannot move a node under itself or its
 * own descendant: ..."), and so is a node of another document ("node
 * belongs to another document"), before anything is written; a moved node
 * is written for its place only, and when that write fails its handle keeps
 * the parent and index it had. Child indexes stay within the int range:
 * an insert whose shift of later siblings would leave it, or an append
 * after the index INT_MAX, fails with "child index out of range". Calls
 * with two node handles name them in their messages: "invalid parent
 * handle", "child handle does not contain a content node" and the like.
 *
 * A call that deletes or places children by the list of a parent's
 * children (AdoptNodeChildren, DeleteNodeChildren) reads that list as the
 * file holds it, even while the labelling cache is loaded.
 *
 * Every call that places a node (these, AddChildContent and
 * DocumentCreateNodeWithOptions) checks the tree as stored, whatever the
 * handles say, and a refusal stores nothing (but for the new node type of
 * an AddChildContent or DocumentCreateNodeWithOptions refused for its
 * index, see AddChildContent):
 * - a parent whose node is not stored (deleted, or never stored and under
 *   a parent that is not) is refused with "parent node is not stored: node
 *   <id>"; a node that no longer exists after a rollback answers, wherever
 *   the call names it, as a freed handle of that argument (see
 *   RollbackTransaction);
 * - a moved node whose own node is no longer stored fails with "sql: no
 *   rows in result set" before anything is written;
 * - a parent not stored yet (a virtual node, the placeholder of
 *   GetNodeAtChildIndex) is stored under its own parent before a child is
 *   added to it: that child may not be that parent or one of its ancestors
 *   ("cannot move a node under itself or its own descendant: node <id>
 *   under a new node under node <parent>").
 * ------------------------------------------------------------------------ */

/* 0 when the node has no parent. FreeHandle. */
MORVIX_API uint64_t GetNodeParent(uint64_t node);
/* -1 on failure. */
MORVIX_API int GetNodeChildCount(uint64_t node);
/* The child at that position in child order; 0 when out of range.
 * FreeHandle. */
MORVIX_API uint64_t GetNodeChild(uint64_t node, int position);
/* Handle array of the children (see GetNodeSiblings). */
MORVIX_API uint64_t* GetNodeChildren(uint64_t node, int* count);
/* Adds child under parent at index (< 0 = after the last child), raising the
 * indexes of later siblings. 1 on success, 0 on failure. */
MORVIX_API int AddNodeChild(uint64_t parent, uint64_t child, int index);
/* Deletes child with its subtree; "node <child> is not a child of node
 * <parent>" when the file does not hold child under parent (read in the
 * write's own transaction, whatever parent the child's handle last saw: a
 * node moved through another handle or by another connection is a child of
 * its new parent only), and when child is no longer stored. */
MORVIX_API int RemoveNodeChild(uint64_t parent, uint64_t child);
/* Moves node under newParent (0 = no parent); index < 0 keeps its index. */
MORVIX_API int ReparentNode(uint64_t node, uint64_t newParent, int index);
/* Makes the count nodes the parent's children with indexes 0..count-1; with
 * replace != 0 then deletes the other children, so that a node taken from
 * inside one of their subtrees stays. A node never stored is not stored by
 * it. An unknown handle fails with "invalid child handle at index <i>". */
MORVIX_API int AdoptNodeChildren(uint64_t parent, const uint64_t* nodes,
                                 int count, int replace);
/* Deletes the listed children; without a delete list (NULL or count <= 0),
 * every child not in the keep list; with neither, every child. Unknown
 * handles and nodes that are not children of parent are skipped; a node of
 * another document in either list is refused ("node belongs to another
 * document") before anything is deleted. */
MORVIX_API int DeleteNodeChildren(uint64_t parent, const uint64_t* toDelete,
                                  int deleteCount, const uint64_t* toKeep,
                                  int keepCount);
/* Deletes the node with its subtree from the parent the file holds it
 * under, whatever parent this handle last saw, and frees this handle (not
 * the node's other handles). A node without a parent is refused ("cannot
 * delete root node - no parent"); a node no longer stored fails with
 * "failed to get parent node: node <id> no longer exists: sql: no rows in
 * result set" (code 2) and changes nothing. */
MORVIX_API int DeleteContentNode(uint64_t node);

/* ------------------------------------------------------------------------
 * Data objects: the results of extraction, a tree of objects seen through
 * "parentId". Each is exchanged as one flat JSON object with the keys
 * "createdOn", "documentFamilyRef", "id", "parentId", "path",
 * "sourceOrdering", "storeRef", "taxonomyRef", "updatedOn", "uuid" (in that
 * order; all but "id" left out when absent). Times are in the display form
 * "2024-03-05 10:00:00 +0000 UTC" ("...10:00:00.25 +0200 +0200" with a
 * fraction and another offset), not RFC 3339. JSON read by the create and
 * update functions is an object whose keys match EXACTLY (letter case
 * counts) and are used only with the right JSON type, else ignored: "id",
 * "parentId" (numbers; the fraction is cut off, a negative number or one of
 * 2^64 or more fails), "uuid", "path", "taxonomyRef", "documentFamilyRef",
 * "storeRef", "sourceOrdering" (texts); times cannot be given. Texts are
 * freed with FreeString. Messages begin with the phrase named beside each
 * function, followed by the cause: "document is closed", or SQLite's own
 * text.
 * ------------------------------------------------------------------------ */

/* JSON list of every data object by id, "[]" when none. NULL on failure
 * ("failed to get data objects: ..."). */
MORVIX_API char* DocumentGetDataObjects(uint64_t document);
/* The data object with this uuid as a JSON object. NULL on failure; an
 * unknown, empty or NULL uuid fails with MORVIX_ERROR_NOT_FOUND and "failed
 * to get data object by UUID: sql: no rows in result set". */
MORVIX_API char* DocumentGetDataObjectByUUID(uint64_t document,
                                             const char* uuid);
/* As DocumentGetDataObjectByUUID, as a JSON list holding that one object. */
MORVIX_API char* DocumentGetDataObjectsByGroupUUID(uint64_t document,
                                                   const char* uuid);
/* JSON list of the objects whose parent is parentId, by id; "[]" when none
 * (root objects are never listed). NULL on failure ("failed to get data
 * objects by parent: ..."). */
MORVIX_API char* GetDataObjectsByParentID(uint64_t document, uint64_t parentId);
/* Stores a new data object read from dataObjectJson (any "id" is replaced
 * by the new row's) and returns it as stored. NULL on failure: "failed to
 * parse data object JSON: ..." (nothing stored), "failed to create data
 * object: ..." (e.g. "UNIQUE constraint failed: mrvx_data_objects.uuid"
 * for a uuid already used, "FOREIGN KEY constraint failed" for a parent
 * that does not exist). */
MORVIX_API char* DocumentCreateDataObject(uint64_t document,
                                          const char* dataObjectJson);
/* Rewrites the stored object whose id is the JSON's "id" (0 when absent)
 * from the JSON: every key left out empties its field; the stored creation
 * time stays. An id naming no object changes nothing and succeeds. unused
 * is ignored. Returns the object as read from the JSON; NULL on failure
 * ("failed to parse data object JSON: ...", "failed to update data object:
 * ..."). */
MORVIX_API char* DocumentUpdateDataObject(uint64_t document, uint64_t unused,
                                          const char* dataObjectJson);
/* Deletes the object with its child objects, their attributes and data
 * exceptions. 1 on success, also for an id naming no object; 0 on failure
 * ("failed to delete data object: ..."). */
MORVIX_API int DocumentDeleteDataObject(uint64_t document, uint32_t id);

/* ------------------------------------------------------------------------
 * Data attributes: the extracted values of data objects, each exchanged as
 * one flat JSON object with the keys "booleanValue", "changeSequence",
 * "confidence", "createdOn", "dataFeatures", "dataObjectId", "dateValue",
 * "decimalValue", "id", "ownerUri", "path", "stringValue", "tag",
 * "tagUUID", "truncated", "typeAtCreation", "updatedOn", "uuid", "value"
 * (in that order; "changeSequence", "dataObjectId", "id", "truncated" and
 * "uuid" always, "dataFeatures" when it has entries, the others when set).
 * Times are RFC 3339 without fractional seconds; the single-precision
 * confidence is written widened (0.9 as 0.8999999761581421). JSON read by
 * the create and update functions starts from a new attribute (a new random
 * uuid, both times now, change sequence 0) and takes these keys EXACTLY,
 * each only with the right JSON type: "id", "dataObjectId" (numbers, as for
 * data object ids), "uuid" ("" for none), "path", "tag", "tagUUID",
 * "value", "ownerUri", "typeAtCreation", "stringValue" (texts),
 * "confidence", "decimalValue" (numbers), "truncated", "booleanValue"
 * (booleans), "dataFeatures" (object). No typed value is derived from
 * "value", and a date value cannot be given.
 * ------------------------------------------------------------------------ */

/* JSON list of the data object's attributes by id, "[]" when none. Never
 * NULL: on failure also "[]" (a new text), with the error recorded ("failed
 * to get data attributes: ...", "failed to marshal data attributes: ..."
 * for a value JSON cannot hold). FreeString. */
MORVIX_API char* DocumentGetDataAttributes(uint64_t document,
                                           uint32_t dataObjectId);
/* The same as DocumentGetDataAttributes. */
MORVIX_API char* DocumentGetDataAttributesByDataObjectID(uint64_t document,
                                                         uint32_t dataObjectId);
/* The attribute as a JSON object. Never NULL: on failure "" (a new text),
 * with the error recorded; an unknown id gives MORVIX_ERROR_NOT_FOUND and
 * "failed to get data attribute: sql: no rows in result set". FreeString. */
MORVIX_API char* DocumentGetDataAttributeByID(uint64_t document, uint32_t id);
/* Stores a new attribute read from attributeJson (any "id" is replaced) and
 * returns its id cut to 32 bits; 0 on failure: "failed to unmarshal
 * attribute JSON: ..." (nothing stored), "failed to create data attribute:
 * ..." (e.g. "FOREIGN KEY constraint failed" for a data object that does
 * not exist, "UNIQUE constraint failed: mrvx_data_attributes.uuid"). */
MORVIX_API int DocumentCreateDataAttribute(uint64_t document,
                                           const char* attributeJson);
/* Rewrites the stored attribute whose id is the JSON's "id" (0 when absent)
 * from the attribute read: keys left out empty their fields, a JSON without
 * "uuid" gives a new uuid, the update time becomes now; the stored creation
 * time and data object stay. An id naming no attribute changes nothing.
 * 1 on success, 0 on failure ("failed to unmarshal attribute JSON: ...",
 * "failed to update data attribute: ..."). */
MORVIX_API int DocumentUpdateDataAttribute(uint64_t document,
                                           const char* attributeJson);
/* Deletes the attribute with its data exceptions. 1 on success, also for an
 * unknown id; 0 on failure ("failed to delete data attribute: ..."). */
MORVIX_API int DocumentDeleteDataAttribute(uint64_t document, uint32_t id);

/* ------------------------------------------------------------------------
 * Exceptions and review records. Content exceptions flag problems in the
 * content (a node named by its decimal id in "nodeUuid"); data exceptions
 * flag problems in extracted data. The lists below are written in the
 * records' own JSON forms, keys in this order, those in brackets left out
 * when empty, zero, false or absent:
 *   content exception   ["id"], "message", ["exceptionDetails"],
 *                       "exceptionType", "severity", ["path"],
 *                       ["closingComment"], ["open"], ["nodeUuid"],
 *                       ["exceptionTypeId"], ["createdAt"], ["updatedAt"],
 *                       ["tag"], ["groupUuid"], ["tagUuid"]
 *   data exception      ["id"], ["uuid"], "message", ["exceptionDetails"],
 *                       "exceptionType", "severity", ["path"],
 *                       ["closingComment"], ["open"], ["dataObjectId"],
 *                       ["dataAttributeId"], ["createdOn"], ["updatedOn"]
 *   taxon validation    "taxonomyRef", "taxonPath", "validation" (null, or
 *                       an object of ["id"], ["name"], ["exceptionId"],
 *                       ["description"], ["ruleFormula"],
 *                       ["messageFormula"], ["detailFormula"],
 *                       ["conditionalFormula"], ["supportArticleId"],
 *                       ["disabled"], ["conditional"], ["overridable"])
 *   knowledge feature   ["id"], ["knowledgeFeatureRef"], ["properties"]
 *   knowledge item      ["id"], "uuid", ["sequenceOrder"], ["description"],
 *                       ["slug"], ["title"], ["knowledgeItemTypeRef"],
 *                       ["properties"], ["externalId"],
 *                       ["knowledgeItemType"], ["knowledgeSetId"],
 *                       "active", ["searchText"]
 * The setters read the same keys, in any letter case; a key of the wrong
 * JSON type fails the call. Each setter replaces the stored records as one
 * step: when it fails, the records stored before stay as they were. Every
 * getter answers "[]" when there are none and NULL on failure; texts are
 * freed with FreeString; int results are 1 on success, 0 on failure.
 * ------------------------------------------------------------------------ */

/* The stored taxon validations. "failed to get document validations:
 * ...". */
MORVIX_API char* GetValidations(uint64_t document);
/* Replaces the stored taxon validations with a JSON list. Messages:
 * "validations JSON is null", "failed to unmarshal validations JSON: ...",
 * "failed to set document validations: ...". */
MORVIX_API int SetDocumentValidationsList(uint64_t document,
                                          const char* validationsJson);
/* The document's knowledge features. "failed to get document knowledge
 * features: ...". */
MORVIX_API char* GetDocumentKnowledgeFeatures(uint64_t document);
/* Replaces them with a JSON list. Messages: "features JSON is null",
 * "failed to unmarshal features JSON: ...", "failed to set document
 * knowledge features: ...". */
MORVIX_API int SetDocumentKnowledgeFeatures(uint64_t document,
                                            const char* featuresJson);
/* The knowledge items by sequence order, then id. "failed to get
 * knowledge: ...". */
MORVIX_API char* GetKnowledge(uint64_t document);
/* Replaces them with a JSON list; uuids must differ ("failed to set
 * knowledge: UNIQUE constraint failed: ..."). Messages: "items JSON is
 * null", "failed to unmarshal knowledge items JSON: ...". */
MORVIX_API int SetKnowledge(uint64_t document, const char* itemsJson);
/* Every data exception by id. "failed to get data exceptions: failed to
 * retrieve data exceptions: ...". */
MORVIX_API char* GetAllDataExceptions(uint64_t document);
/* Every stored content exception by id. "failed to get exceptions: ...". */
MORVIX_API char* GetDocumentExceptions(uint64_t document);
/* Stores one content exception read from a JSON object (its "id" is
 * replaced by the new row's). Messages: "exception JSON cannot be null",
 * "failed to parse exception JSON: ..." (nothing stored), "failed to add
 * exception: ...". */
MORVIX_API int AddDocumentException(uint64_t document,
                                    const char* exceptionJson);
/* JSON list of the stored content exceptions whose open flag is set, by id,
 * each an object with the keys "closingComment", "exceptionDetails",
 * "exceptionType", "groupUUID", "id", "message", "nodeUUID", "open",
 * "path", "severity", "tag", "tagUUID" (in that order; "closingComment",
 * "exceptionDetails", "nodeUUID" and "path" left out when empty, "groupUUID",
 * "tag" and "tagUUID" when absent). "failed to get open exceptions: ...". */
MORVIX_API char* GetOpenExceptions(uint64_t document);
/* Clears the exception's open flag and, when closingComment is neither NULL
 * nor "", sets its closing comment (else the stored one stays). Closing a
 * closed exception succeeds. An unknown id fails with
 * MORVIX_ERROR_NOT_FOUND and "failed to close exception: failed to get
 * exception: sql: no rows in result set". */
MORVIX_API int CloseException(uint64_t document, uint32_t exceptionId,
                              const char* closingComment);
/* Replaces every stored content exception with a JSON array of objects
 * whose keys match EXACTLY, texts only: "exception_type", "message",
 * "severity", "node_uuid", "tag", "group_uuid"; every other field stays
 * empty and the open flag cleared (so GetOpenExceptions does not list
 * them). The JSON null is an empty list. Messages: "failed to parse
 * exceptions JSON: ..." (also for NULL, "" and "{}"), "failed to replace
 * exceptions: ...". */
MORVIX_API int ReplaceAllExceptions(uint64_t document,
                                    const char* exceptionsJson);
/* Stores one data exception read from a JSON object whose keys match
 * EXACTLY: "exception_type", "message", "severity", "path" (texts) and
 * "data_object_id" (a number, as data object ids; 0 for none). Returns 1,
 * not the new id. Messages: "failed to parse exception JSON: ..." (nothing
 * stored), "failed to create data exception: ..." (e.g. "FOREIGN KEY
 * constraint failed" for a data object that does not exist). */
MORVIX_API int CreateDataException(uint64_t document,
                                   const char* exceptionJson);

/* ------------------------------------------------------------------------
 * Document properties. Each takes a document handle ("invalid document
 * handle"). Changes are written to the document's database at once (except
 * the reference text, which the document object alone holds) and reach the
 * document's file by SaveDocument. A change whose write fails (a metadata
 * key, a label, a mixin, the source) is not kept: the document's metadata
 * stays as it was, and a later write does not store it.
 * ------------------------------------------------------------------------ */

/* The metadata "uuid" / "version" text, "" when it holds none. FreeString. */
MORVIX_API char* GetDocumentUUID(uint64_t document);
MORVIX_API char* GetDocumentVersion(uint64_t document);
/* The free metadata map (the "metadata" object of the document's metadata)
 * as a JSON object, keys in ascending order, "{}" when empty. FreeString. */
MORVIX_API char* GetDocumentMetadata(uint64_t document);
/* Sets key in the free metadata map: value is read as JSON (numbers become
 * doubles) and, when it is not JSON, kept as a plain text; NULL or ""
 * removes the key. 1 on success, 0 on failure ("document is closed"). */
MORVIX_API int SetDocumentMetadata(uint64_t document, const char* key,
                                   const char* value);
/* The reference text, or NULL without an error when there is none.
 * FreeString. */
MORVIX_API char* Document_GetRef(uint64_t document);
/* Sets the reference text (NULL clears it). It lives in the document object
 * only: it is written into the document's JSON but never to its database. */
MORVIX_API void Document_SetRef(uint64_t document, const char* ref);
/* 1 when the document deletes its database file at close, else 0 (also on
 * failure). */
MORVIX_API int Document_GetDeleteOnClose(uint64_t document);
/* The source description as a JSON object of the keys that are set, in the
 * order "originalFilename", "originalPath", "checksum", "cid",
 * "lastModified", "created", "connector", "mimeType", "headers" (object),
 * "lineageDocumentUuid", "sourceDocumentUuid", "pdfDocumentUuid"; "{}" when
 * the document has none. FreeString. */
MORVIX_API char* GetDocumentSource(uint64_t document);
/* Replaces the source description by the JSON object sourceJson (the keys
 * of GetDocumentSource, texts, "headers" an object). 1 on success, 0 on
 * failure: "failed to parse source metadata JSON: ..." (NULL included),
 * "failed to set source metadata: ..." when it cannot be written. */
MORVIX_API int SetDocumentSource(uint64_t document, const char* sourceJson);
/* The labels / mixins as a JSON list of texts, in stored order; "[]" when
 * none. FreeString. GetDocumentLabels fails with "failed to get labels:
 * document is closed". */
MORVIX_API char* GetDocumentLabels(uint64_t document);
MORVIX_API char* GetDocumentMixins(uint64_t document);
/* Appends a label / mixin unless it is already there. 1 on success, 0 on
 * failure: "label cannot be null" / "mixin cannot be null", "failed to add
 * label: ..." / "failed to add mixin: ...". */
MORVIX_API int AddDocumentLabel(uint64_t document, const char* label);
MORVIX_API int AddDocumentMixin(uint64_t document, const char* mixin);
/* Removes every copy of the label. 0 with "failed to remove label: label
 * not found: <label>" when there is none; "label cannot be null". */
MORVIX_API int RemoveDocumentLabel(uint64_t document, const char* label);
/* JSON {"uuid","version","totalNodes","nodeTypeCount","totalTags",
 * "totalFeatures","totalExceptions","generatedAt"}: "nodeTypeCount" maps
 * each node type's name to its number of nodes, "totalNodes" is their sum,
 * "totalExceptions" is the number of stored content exceptions (open or
 * not), "generatedAt" the current time with the local offset. FreeString.
 * "failed to get document statistics: ..." on failure. */
MORVIX_API char* GetDocumentStatistics(uint64_t document);
/* A display name for the document, read from its stored metadata: the
 * first non-empty text of "path", "source" (a text), "source_document_name",
 * "filename", then of the source object's "original_filename",
 * "original_path", "originalFilename" and "originalPath"; "document" when
 * there is none. FreeString. */
MORVIX_API char* GetDocumentFilename(uint64_t document);

/* ------------------------------------------------------------------------
 * Processing steps and external data.
 * ------------------------------------------------------------------------ */

/* The processing steps, in creation order, as a JSON list of objects with
 * the keys "id", "uuid", "name", "startTimestamp" (RFC 3339), "duration",
 * "metadata", "presentationMetadata" (objects); "name" always, the others
 * when set. Steps are stored flat: their "children", "parents",
 * "internalSteps" and "knowledgeItems" are not kept. "[]" when there are
 * none. FreeString. */
MORVIX_API char* GetDocumentProcessingSteps(uint64_t document);
/* Replaces every processing step by the JSON list stepsJson (objects with
 * the keys above; "id" is assigned anew), all or nothing: on failure the
 * stored steps stay as they were. NULL deletes every step. 1 on success, 0
 * on failure: "failed to unmarshal processing steps JSON: ...", "failed to
 * clear existing processing steps: ...", "failed to create processing
 * step: ..." (e.g. a "uuid" given twice), "failed to clear processing
 * steps: ..." (NULL). */
MORVIX_API int SetDocumentProcessingSteps(uint64_t document,
                                          const char* stepsJson);
/* The JSON object stored under key; "{}" when the stored value is not an
 * object. A key never set is stored with "{}", so it is listed by
 * GetExternalDataKeys afterwards. The key is looked up and stored in one
 * transaction of the file, which takes the file's write lock only when it
 * stores the key. FreeString. Fails with "failed to get external data:
 * ..." ("external data key cannot be empty" for NULL or ""). */
MORVIX_API char* GetExternalData(uint64_t document, const char* key);
/* Stores the JSON object json under key, replacing what the key held (null
 * stores "{}"). 1 on success, 0 on failure: "failed to parse external data
 * JSON: ..." (NULL and texts that are no JSON object included), "external
 * data key cannot be empty". */
MORVIX_API int SetExternalData(uint64_t document, const char* key,
                               const char* json);
/* The keys of all external data as a JSON list of texts, oldest first;
 * "[]" when there are none, also when the document cannot be read.
 * FreeString. */
MORVIX_API char* GetExternalDataKeys(uint64_t document);

/* ------------------------------------------------------------------------
 * Native documents: source files kept whole inside the document. A native
 * document is written as the JSON object {"checksum","filename","id",
 * "mimeType","size"} ("checksum" "" when none; the bytes are read with
 * DocumentGetNativeDocumentData). Ids are the lower 32 bits of the stored
 * ids. A native document that is not found is no failure.
 * ------------------------------------------------------------------------ */

/* A JSON list of every native document, by id; "[]" when none. FreeString.
 * "failed to get native documents: ...". */
MORVIX_API char* DocumentGetNativeDocuments(uint64_t document);
/* The native document with this id / the one with the smallest id / the
 * first with exactly this file name (NULL = ""), as a JSON object; NULL
 * without an error when there is none. FreeString. Messages: "failed to
 * get native document: ...", "failed to get first native document: ...",
 * "failed to get native document by filename: ...". */
MORVIX_API char* DocumentGetNativeDocumentByID(uint64_t document, uint32_t id);
MORVIX_API char* DocumentGetFirstNativeDocument(uint64_t document);
MORVIX_API char* DocumentGetNativeDocumentByFilename(uint64_t document,
                                                     const char* filename);
/* The bytes of the native document with this id, exactly as stored (bytes
 * that are not UTF-8 included: they are never mended as texts are),
 * followed by one zero byte at [*length] that is not counted; their number
 * goes to *length (which must not be NULL: "length pointer cannot be
 * null"). The bytes may hold zero bytes: use the length. FreeString. Not
 * found: NULL and *length 0, no error. On failure NULL with *length left as
 * it was. */
MORVIX_API char* DocumentGetNativeDocumentData(uint64_t document, uint32_t id,
                                               int* length);
/* Stores a native document: length bytes copied from data (NULL only with
 * length 0; "length cannot be negative", "data cannot be null"), size =
 * length, checksum NULL or "" for none. Returns the new id, 0 on failure
 * ("failed to create native document: ..."). */
MORVIX_API uint32_t DocumentCreateNativeDocument(uint64_t document,
                                                 const char* filename,
                                                 const char* mimeType,
                                                 const void* data, int length,
                                                 const char* checksum);
/* Deletes the native document with this id (an unknown id succeeds) / every
 * native document. 1 on success, 0 on failure. */
MORVIX_API int DocumentDeleteNativeDocument(uint64_t document, uint32_t id);
MORVIX_API int DocumentDeleteAllNativeDocuments(uint64_t document);

/* ------------------------------------------------------------------------
 * Notes: remarks on the document, a data object or a data attribute,
 * threaded by "parentNoteId". A note is read and written as the JSON record
 *   {"id","uuid","title","content","noteType","dataObjectId",
 *    "dataAttributeId","groupUuid","parentNoteId","properties","createdOn",
 *    "updatedOn"}
 * in that order, "content" and "noteType" always, the others only when set
 * (times RFC 3339 with fractions of a second). GetNoteByUUID and the lists
 * by type, group, root and parent write note OBJECTS instead: keys in
 * ascending order, "content", "groupUuid", "id", "noteType", "title" and
 * "uuid" always (texts may be ""), the ids, "properties" and the times only
 * when set, times without fractions of a second. Lists come in ascending
 * note id, "[]" when empty; FreeString. Uuids, types and times are stored
 * as the host gives them. Deleting a note deletes its replies, at every
 * depth; deleting a data object or attribute deletes its notes.
 * ------------------------------------------------------------------------ */

/* Every note / the notes of a data object / of a data attribute, as note
 * records. Messages: "failed to get notes: ...", "failed to get notes by
 * data object ID: ...", "failed to get notes by data attribute ID: ...". */
MORVIX_API char* DocumentGetAllNotes(uint64_t document);
MORVIX_API char* DocumentGetNotesByDataObjectID(uint64_t document,
                                                uint64_t dataObjectID);
MORVIX_API char* DocumentGetNotesByDataAttributeID(uint64_t document,
                                                   uint64_t dataAttributeID);
/* Stores the note record noteJson (any "id" in it is ignored) and returns
 * its new id; 0 on failure: "note JSON is null", "failed to unmarshal note
 * JSON: ..." (nothing is stored), "failed to create note: ..." (e.g. a
 * "uuid" another note has, or a data object, attribute or parent note that
 * does not exist). */
MORVIX_API uint64_t DocumentCreateNote(uint64_t document, const char* noteJson);
/* Overwrites the note whose id is the record's "id" with the record: fields
 * left out become empty (the creation time included). An id that names no
 * note changes nothing and succeeds. 1 on success, 0 on failure: "note JSON
 * is null", "failed to unmarshal note JSON: ...", "failed to update note:
 * ...". */
MORVIX_API int DocumentUpdateNote(uint64_t document, const char* noteJson);
/* Deletes the note with its replies; an unknown id succeeds. 1 on success,
 * 0 on failure ("failed to delete note: ..."). */
MORVIX_API int DocumentDeleteNote(uint64_t document, uint64_t noteID);
/* The note with this uuid as a note object; the text "null" (no error) when
 * no note has it. FreeString. "failed to get note by UUID: ...". */
MORVIX_API char* DocumentGetNoteByUUID(uint64_t document, const char* uuid);
/* The notes of this type / of this group uuid ("" finds none) / without a
 * parent note / answering this note directly, as note objects. Messages:
 * "failed to get notes by type: ...", "failed to get notes by group UUID:
 * ...", "failed to get root notes: ...", "failed to get child notes: ...". */
MORVIX_API char* DocumentGetNotesByType(uint64_t document,
                                        const char* noteType);
MORVIX_API char* DocumentGetNotesByGroupUUID(uint64_t document,
                                             const char* groupUUID);
MORVIX_API char* DocumentGetRootNotes(uint64_t document);
MORVIX_API char* DocumentGetChildNotes(uint64_t document,
                                       uint64_t parentNoteID);

/* ------------------------------------------------------------------------
 * Audit history: revisions, and per revision the data objects, data
 * attributes and tags it added, modified or deleted. The library writes no
 * audit history; a document file may arrive with one. Every result is
 * JSON (FreeString), NULL on failure. Records are objects with their keys
 * in ascending order:
 *   revision              "id", "revisionTimestamp"; "comment", "username"
 *                         when stored
 *   data object audit     "auditRevisionId", "dataObjectId", "id",
 *                         "revisionType", "revisionTypeName"; when stored
 *                         "changeSequence", "documentFamilyId",
 *                         "documentFamilyRef", "parentId", "path",
 *                         "sourceOrdering", "storeId", "storeRef",
 *                         "taxonomyRef", "uuid"
 *   data attribute audit  "auditRevisionId", "dataAttributeId",
 *                         "dataObjectId", "id", "revisionType",
 *                         "revisionTypeName"; when stored "booleanValue",
 *                         "changeSequence", "confidence", "dateValue",
 *                         "decimalValue", "ownerUri", "path", "stringValue",
 *                         "tag", "tagUuid", "typeAtCreation", "uuid",
 *                         "value" and the "previous..." of "value",
 *                         "dateValue", "decimalValue", "booleanValue",
 *                         "stringValue"
 *   tag audit             "auditRevisionId", "id", "revisionType",
 *                         "revisionTypeName", "tagId"; when stored
 *                         "confidence", "groupUuid", "name", "note",
 *                         "ownerUri", "parentGroupUuid", "status",
 *                         "tagValue", "uuid", "previousConfidence",
 *                         "previousNote", "previousStatus",
 *                         "previousTagValue"
 * "revisionType" is 0 (ADD), 1 (MOD) or 2 (DEL), "revisionTypeName" that
 * name or "UNKNOWN"; times are RFC 3339 without fractions of a second, a
 * revision time never stored "0001-01-01T00:00:00Z". Lists of revisions
 * come newest first, lists of audit records in ascending record id; an id
 * that matches nothing gives "[]".
 * ------------------------------------------------------------------------ */

/* "failed to list audit revisions: ...". */
MORVIX_API char* DocumentListAuditRevisions(uint64_t document);
/* One revision. An unknown id fails with MORVIX_ERROR_NOT_FOUND and "failed
 * to get audit revision: sql: no rows in result set". */
MORVIX_API char* DocumentGetAuditRevision(uint64_t document,
                                          uint32_t revisionID);
/* The audit records of one data object / data attribute / tag. Messages:
 * "failed to get data object audit history: ...", "failed to get data
 * attribute audit history: ...", "failed to get tag audit history: ...". */
MORVIX_API char* DocumentGetDataObjectAuditHistory(uint64_t document,
                                                   uint32_t dataObjectID);
MORVIX_API char* DocumentGetDataAttributeAuditHistory(uint64_t document,
                                                      uint32_t dataAttributeID);
MORVIX_API char* DocumentGetTagAuditHistory(uint64_t document, uint32_t tagID);
/* The audit records of one revision. Messages: "failed to get data object
 * audits by revision: ...", "failed to get data attribute audits by
 * revision: ...", "failed to get tag audits by revision: ...". */
MORVIX_API char* DocumentGetDataObjectAuditsByRevision(uint64_t document,
                                                       uint32_t revisionID);
MORVIX_API char* DocumentGetDataAttributeAuditsByRevision(uint64_t document,
                                                          uint32_t revisionID);
MORVIX_API char* DocumentGetTagAuditsByRevision(uint64_t document,
                                                uint32_t revisionID);
/* JSON {"dataAttributeAudits":[...],"dataObjectAudits":[...],
 * "revision":{...},"tagAudits":[...]}. An unknown id fails with
 * MORVIX_ERROR_NOT_FOUND and "failed to get revision: sql: no rows in
 * result set"; other messages: "failed to get data object audits: ...",
 * "failed to get data attribute audits: ...", "failed to get tag audits:
 * ...". */
MORVIX_API char* DocumentGetRevisionDetails(uint64_t document,
                                            uint32_t revisionID);

/* ------------------------------------------------------------------------
 * Node dictionary
 * ------------------------------------------------------------------------ */

/* The node and its whole subtree as JSON, keys sorted: "children" (the
 * children's dictionaries in child order, when there are any), "confidence"
 * (when set), "content", "features" (when there are any: objects
 * {"featureType","name","value"}, the value being the stored data read as
 * JSON, the raw text when it is not JSON, or the feature key when no data is
 * stored; tags appear as features of type "tag" and the box as "spatial"
 * "bbox"), "index" (when set), "node_type", "uuid" (the decimal id, when
 * stored) and "virtual" (true, only for a virtual node). A node without a
 * document gives its own keys only. FreeString; NULL on failure ("document
 * is closed", "failed to fetch features: ...", "failed to fetch children:
 * ..."). */
MORVIX_API char* NodeToDict(uint64_t node);

/* ------------------------------------------------------------------------
 * Features. A feature is a list of JSON values under a key
 * "<featureType>:<name>" on a node. Two keys stand for other data: type
 * "tag" for the node's tags of that name (see Tags), and type "spatial" with
 * name "bbox" for the node's bounding box, whose value is [[x1,y1,x2,y2]].
 * A feature is written as {"featureType","name","value"}, the value always a
 * list (a stored single value as a list of one, unreadable data as []). A
 * node's features come in this order: its stored features by id, one "tag"
 * feature per tag name (in the order of each name's first tag, its value a
 * list of tag entries {"uuid", and when set "cellIndex","confidence",
 * "data","end","groupUuid","index","note","ownerUri","parentGroupUuid",
 * "start","status","value"}), then "spatial" "bbox" when the node has a
 * box. Value JSON in: any JSON value, NULL for none; its numbers become
 * doubles.
 * ------------------------------------------------------------------------ */

/* Adds the value to the node's feature and returns that feature's JSON
 * (FreeString; NULL on failure). For a key the node has, the value is
 * appended to its list, whatever the flags. For a new key the node stores
 * [value] when single != 0 and asGiven == 0, else the value as given (12 is
 * stored as 12 and read back as [12]; NULL as null). Type "tag": no value
 * puts one new tag of that name on the node; a JSON array puts one tag per
 * object element, taking its "uuid", "value", "confidence" and "groupUuid";
 * any other value puts one tag whose value is the value's text (numbers in
 * their shortest form, 1e+06 from a million on). Type "spatial", name
 * "bbox": sets the box from [x1,y1,x2,y2] or [[x1,y1,x2,y2]] (numbers or
 * numeric texts) as SetNodeBBox does. A node never stored is stored first.
 * Messages: "invalid JSON value: ...", "feature type cannot be empty",
 * "feature name cannot be empty", "spatial:bbox value must be [x1, y1, x2,
 * y2] (4 coordinates)", "spatial:bbox value must be an array of 4
 * coordinates [x1, y1, x2, y2]", "spatial:bbox value cannot be nil",
 * "spatial:bbox coordinate <i>: ...", "failed to unmarshal existing feature
 * value: ..." (stored data that is not JSON). Tags added from a list before
 * a failure stay. An append reads the stored list and writes it back in
 * one write transaction of the file (see THREADS). The feature returned is
 * the one the call stored, read inside that transaction: a change another
 * thread or connection makes afterwards is not in it, and a call whose
 * change was stored does not fail for it. */
MORVIX_API char* AddNodeFeature(uint64_t node, const char* featureType,
                                const char* name, const char* valueJson,
                                int single, int asGiven);
/* Replaces the feature's values with [value], removing and storing in one
 * write transaction of the file (see THREADS). Type "tag" adds one more tag
 * of that name (value text, "" for none); "spatial" "bbox" sets the box. 1
 * on success, 0 on failure. */
MORVIX_API int SetNodeFeature(uint64_t node, const char* featureType,
                              const char* name, const char* valueJson);
/* The feature's JSON (FreeString); NULL when the node has no such feature
 * or its features cannot be read (nothing recorded then). */
MORVIX_API char* GetNodeFeature(uint64_t node, const char* featureType,
                                const char* name);
/* The feature's values as a JSON list (FreeString); "null" when it holds
 * none; NULL when the node has no such feature (nothing recorded) or on
 * failure ("failed to parse feature data: ..." for data that is not JSON). */
MORVIX_API char* GetNodeFeatureValue(uint64_t node, const char* featureType,
                                     const char* name);
/* 1 when the node has the feature, else 0; a failure to read the features
 * gives 0 and records nothing. */
MORVIX_API int HasNodeFeature(uint64_t node, const char* featureType,
                              const char* name);
/* JSON array of the node's features in the order above. FreeString; NULL on
 * failure ("document is closed", "repository not initialized", "failed to
 * fetch features: ...", "failed to fetch tags: ..."). */
MORVIX_API char* GetAllNodeFeatures(uint64_t node);
/* As GetAllNodeFeatures, only the features of exactly that type ("tag" and
 * "spatial" included). */
MORVIX_API char* GetNodeFeaturesOfType(uint64_t node, const char* featureType);
/* Unlinks the feature from the node (a feature the node lacks is no
 * failure); the stored feature stays and GetAllFeatures still lists it. Type
 * "tag" unlinks the node's first tag of that name ("tag '<name>' not
 * found"); "spatial" "bbox" deletes the box. 1 on success, 0 on failure. */
MORVIX_API int RemoveNodeFeature(uint64_t node, const char* featureType,
                                 const char* name);
/* Unlinks every stored feature of the node; tags and the box stay. */
MORVIX_API int RemoveAllNodeFeatures(uint64_t node);
/* JSON array of every stored feature of the document, linked to a node or
 * not, by id: {"data","id","value"} with the stored data text (left out
 * when there is none), the id and the key. FreeString; NULL on failure. */
MORVIX_API char* GetAllFeatures(uint64_t document);
/* JSON array of {"count","id","name"} per stored feature key, in id order:
 * the number of stored features of that key, linked or not (0 possible;
 * unlinking never lowers it). FreeString; NULL on failure. */
MORVIX_API char* GetFeatureTypesWithCounts(uint64_t document);

/* ------------------------------------------------------------------------
 * Tags. A tag is a stored, named mark linked to one or more nodes. Taking a
 * tag off a node removes only the link; the tag stays stored. The node-tag
 * functions name a wrong node handle "handle does not contain a
 * ContentNode" (RemoveAllNodeTags: "... a content node").
 * ------------------------------------------------------------------------ */

/* Puts one new tag on the node (storing a node never stored first), with a
 * new random uuid and group uuid; every call makes a new tag. options: NULL
 * or a JSON object, keys matched exactly, a key of the wrong kind ignored:
 * "value", "confidence", "uuid", "groupUUID" or "group_uuid",
 * "parentGroupUUID" or "parent_group_uuid", "note", "status", "ownerURI" or
 * "owner_uri" (the second spelling wins), "index", "cellIndex" or
 * "cell_index" (fractions dropped), "startPos" with "endPos" or "start_pos"
 * with "end_pos" (both of a pair), "data" (a text's bytes or an object's
 * JSON). GetNodeTags reads "groupUUID", "parentGroupUUID" and "ownerURI"
 * back as "groupUuid", "parentGroupUuid" and "ownerUri", spellings that
 * TagNode does not read: like every key it does not know, they are ignored
 * without an error, so a tag read with GetNodeTags and passed back as
 * options loses its group uuid, parent group uuid and owner unless those
 * keys are renamed. With
 * "fixed_position": [start, end] the tag goes instead on every child whose
 * text overlaps that byte range of the children's texts joined with one
 * separator each, the children as the file holds them even while the
 * labelling cache is loaded (each child its own tag; with "sort_by_bbox":
 * true the children are first put in reading order by their boxes: top to
 * bottom, left to right within 5 units); a node without children gets no
 * tag. A number given for "index", "cellIndex", "cell_index", a position
 * key or "fixed_position" that does not fit a 64-bit integer once its
 * fraction is dropped is refused, and nothing is stored: "invalid tag
 * options JSON: json: cannot unmarshal number <n> into field "<key>" of
 * type int64" (<n> as a double, e.g. 100000000000000000000 for 1e20).
 * Messages: "invalid tag options JSON: ...", "tag name cannot be empty",
 * "failed to tag child node: ..." (children tagged before stay). */
MORVIX_API int TagNode(uint64_t node, const char* tagName,
                       const char* optionsJson);
/* Stores a tag from a JSON object ("name" required; "value", "confidence",
 * "group_uuid"; no uuid is given) and links it to the node, which must be
 * stored. Messages: "failed to parse tag JSON: ...", "tag JSON missing
 * required 'name' field", "failed to add tag: ...". */
MORVIX_API int AddTag(uint64_t node, const char* tagJson);
/* JSON array of the node's tags in id order ("[]" for a node never stored),
 * each {"id","name","value","startPos","endPos","uuid","data","confidence",
 * "groupUuid","parentGroupUuid","cellIndex","index","note","status",
 * "ownerUri","isDirty"} in this order, "name" and "uuid" always, the others
 * only when set ("data" as Base64). FreeString; NULL on failure. */
MORVIX_API char* GetNodeTags(uint64_t node);
/* The node's first tag of exactly that name, as in GetNodeTags; "{}" when
 * it has none or its tags cannot be read (nothing recorded). FreeString. */
MORVIX_API char* GetNodeTag(uint64_t node, const char* tagName);
/* 1 when the node has a tag of exactly that name, else 0 (also when its
 * tags cannot be read; nothing recorded then). */
MORVIX_API int HasNodeTag(uint64_t node, const char* tagName);
/* Replaces the data of the node's first tag of that name with the JSON text
 * of the value (keys sorted); every node linked to that tag sees it.
 * Messages: "failed to parse tag value JSON: ..." (also for NULL and ""),
 * "tag '<name>' not found". */
MORVIX_API int UpdateNodeTag(uint64_t node, const char* tagName,
                             const char* valueJson);
/* Unlinks the node's first tag of that name ("tag '<name>' not found");
 * other tags of that name stay. */
MORVIX_API int RemoveNodeTag(uint64_t node, const char* tagName);
/* Unlinks every tag of the node. */
MORVIX_API int RemoveAllNodeTags(uint64_t node);

/* JSON array of the document's distinct non-empty tag names in the order
 * of their first stored tag; "[]" when there are none. FreeString. */
MORVIX_API char* GetDocumentAllTags(uint64_t document);
/* JSON array holding the first stored tag of exactly that name as
 * {"confidence","group_uuid","name","value"} ("name" and "value" always).
 * A name without tags FAILS: NULL with MORVIX_ERROR_NOT_FOUND ("failed to
 * get tags by name: sql: no rows in result set"). FreeString. */
MORVIX_API char* GetTagsByName(uint64_t document, const char* tagName);
/* JSON array with one object per link between a node and a tag whose name
 * starts with prefix, by the tag's uuid, then node id; the prefix is a SQL
 * LIKE prefix: "%" and "_" in it match any run and any one character, and
 * ASCII letters match in either case. Each object, keys sorted: "name" and
 * "uuid" always, "value", "startPos", "endPos", "confidence", "groupUuid",
 * "parentGroupUuid", "cellIndex", "index", "note", "status", "ownerUri"
 * when set, "data" as its JSON value (or text). FreeString. */
MORVIX_API char* GetTagsByPrefix(uint64_t document, const char* prefix);
/* JSON array of {"content","id","index","type","uuid"} ("index" when set)
 * for every node with at least one tag, by id. FreeString. */
MORVIX_API char* GetAllTaggedNodes(uint64_t document);
/* Handle array of the nodes linked to a tag with that uuid, by id; NULL and
 * count 0 when there are none (the empty uuid finds none). */
MORVIX_API uint64_t* GetTaggedNodesByTagUUID(uint64_t document,
                                             const char* tagUuid, int* count);

/* ------------------------------------------------------------------------
 * Tag instances: all tags of one name that share one uuid, seen as one mark
 * over the nodes they are linked to. An instance is written as
 * {"data","nodeHandles","tagName","tagUuid","value"}: the first tag's data
 * as a JSON object ({} when it has none or it is no object), new handles of
 * the instance's nodes (a node linked to two of its tags appears twice; free
 * each with FreeHandle), the name, the uuid, and the nodes' texts (each
 * node's own and its descendants', trimmed, empty ones left out) joined with
 * single spaces. Tags without a uuid form no instance.
 * ------------------------------------------------------------------------ */

/* JSON array of the instances of the tag name, in the order of their first
 * tag; "[]" when there are none. FreeString. */
MORVIX_API char* GetTagInstances(uint64_t document, const char* tagName);
/* The first instance of GetTagInstances; NULL when there is none (nothing
 * recorded). FreeString. */
MORVIX_API char* GetTagInstance(uint64_t document, const char* tagName);
/* Stores one new tag of that name with a new uuid and links it to every
 * node of the JSON array of node handles, in order. Every handle is checked
 * before anything is stored ("invalid node handle at index <i>", "handle at
 * index <i> does not contain a ContentNode"), and nodes of another document
 * are refused ("failed to add tag instance: node belongs to another
 * document"). Messages: "failed to parse
 * node handles JSON: ...", "failed to add tag instance: Cannot add tag
 * instance with empty node list", "failed to add tag instance: Cannot add
 * tag to node without ID" (the tag then stays, linked to the nodes before
 * that one). */
MORVIX_API int AddTagInstance(uint64_t document, const char* tagName,
                              const char* nodeHandlesJson);

/* ------------------------------------------------------------------------
 * Bounding boxes. A node has at most one box, spoken of here as origin and
 * size: x1 = x, y1 = y, x2 = x + width, y2 = y + height.
 * ------------------------------------------------------------------------ */

/* Sets the node's box (storing a node never stored first) from a JSON
 * object with the numbers "x", "y", "width" and "height" (keys in any case;
 * a missing one is 0). A node's first box is stored as given; replacing a
 * box requires x2 >= x1 and y2 >= y1 ("failed to set bounding box: bounding
 * box x2 must be greater than or equal to x1", "... y2 must be greater than
 * or equal to y1"). Other messages: "bounding box JSON is empty" (NULL or
 * ""), "invalid bounding box JSON: ...". */
MORVIX_API int SetNodeBBox(uint64_t node, const char* bboxJson);
/* {"height","width","x","y"} (FreeString); NULL when the node has no box
 * (nothing recorded) or on failure. */
MORVIX_API char* GetNodeBBox(uint64_t node);
/* 1 when the node has a box, else 0 (also on failure, which is recorded). */
MORVIX_API int HasNodeBBox(uint64_t node);
/* Sets the node's box to the smallest box around its children's boxes,
 * read and written in one write transaction of the file (see THREADS); the
 * children are those the file holds, also while the labelling cache is
 * loaded. Without any child box nothing changes and the call succeeds.
 * Message: "failed to set bbox from children: ...". */
MORVIX_API int SetBboxFromChildren(uint64_t node);
/* Deletes the node's box; a node without one is no failure. */
MORVIX_API int ClearNodeBBox(uint64_t node);

/* ------------------------------------------------------------------------
 * Page text: the text of a document without walking its tree. The pages
 * are the children, in index order, of the document's first node without a
 * parent (the root of a document made through this interface). A page is
 * laid out 250 columns wide: each descendant of type "line" becomes one
 * text line, "('<line id>')" followed by the line's "word" descendants in
 * the order of their boxes' left edge x1, each word at column
 * (x1 - page's smallest x1) * 250 / (page's largest x2 - smallest x1),
 * counted from the end of the "('<id>')" prefix, and at least one space
 * after the word before; then "\n". Words without a box (or whose x1 is
 * not a finite number) are left out, no column lies beyond 4096, and a page
 * with words but no lines is "". A page without any word is instead its
 * own text and its descendants' texts, empty ones left out, joined by
 * single spaces (no prefix, no "\n"). Texts are taken as stored, neither
 * trimmed nor otherwise changed (but for bytes that are not UTF-8, which
 * come out as U+FFFD as in every text).
 * ------------------------------------------------------------------------ */

/* The text of the page at pageIndex (from 0); "" for a document without a
 * root node. FreeString. Messages: "failed to get pretty page: page index
 * <i> out of range (0-<pages - 1>)" ("(0--1)" when the root has no
 * children); "failed to get pretty page: page text exceeds 268435456 bytes"
 * (a line holds the words of the lines nested in it, so a damaged or
 * crafted tree can ask for more text than that). */
MORVIX_API char* GetPrettyPage(uint64_t document, int pageIndex);
/* Every page's text, each after "--- Page <n> ---\n" (n from 1), the pages
 * separated by "\n\n"; "" without pages. FreeString. Failures read "failed
 * to get pretty pages: ..." (e.g. "...: page text exceeds 268435456 bytes",
 * for all pages together). */
MORVIX_API char* GetPrettyPages(uint64_t document);
/* JSON array of {"content","id","level","nodeType","typeId"}, one element
 * per node and content part in document order (a parent before its
 * descendants, children by index, then id; the root has level 0): each node
 * is listed once, also below a node of several parts, so the list grows
 * with the number of nodes and parts, never more. A node without parts
 * gives one element with "content" "". "nodeType" is the type's name, or
 * "type_<typeId>" for a type without a name. "[]" for a document without
 * nodes. FreeString. Failures read "failed to get lines: ...". */
MORVIX_API char* GetDocumentLines(uint64_t document);

#ifdef __cplusplus
}
#endif

#endif /* MORVIX_MORVIX_H_ */
