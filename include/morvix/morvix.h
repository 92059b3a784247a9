/*
 * Morvix: a document-model library. This header is the whole public
 * interface: plain C functions over 64-bit handles, UTF-8 texts and JSON.
 *
 * Conventions shared by every function:
 *
 * - Handles name live objects (documents, content nodes, taxonomies,
 *   extraction engines). 0 is never a valid handle and means "none" or
 *   "failure". Every call that returns an object returns a NEW handle, also
 *   for an object returned before; the host frees each with FreeHandle.
 *   Handles are never reused within a process.
 * - Texts in are zero-terminated UTF-8 and copied at entry; the library never
 *   keeps or frees host memory. A NULL text reads as "" unless a function
 *   says it rejects NULL.
 * - Texts out (char*) are new allocations, freed with FreeString. Byte
 *   buffers out are freed with FreeBytes, handle arrays with FreeHandleArray
 *   (which does not free the handles in it).
 * - A failing call returns its failure value and records the error as the
 *   calling thread's last error (MorvixGetLastError,
 *   MorvixGetLastErrorMessage). A result that is merely empty or not found is
 *   no failure and records nothing. A successful call leaves the last error
 *   as it was.
 * - Failure values: 0 for handles and most int results (1 means success),
 *   NULL for texts, buffers and arrays, -1 for counts and indexes and for the
 *   status of SaveDocument, PreloadForLabelling, ClearLabellingCache and
 *   CloseDocument (0 means success there).
 * - Out-parameters (int* count / length) must not be NULL; a NULL
 *   out-parameter or a negative byte length fails the call.
 * - Any host thread may call any function.
 */
#ifndef MORVIX_MORVIX_H_
#define MORVIX_MORVIX_H_

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MORVIX_API __attribute__((visibility("default")))
#else
#define MORVIX_API
#endif

/* Last-error codes. */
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
/* Frees the memory of a handle array; the handles in it stay registered. */
MORVIX_API void FreeHandleArray(uint64_t* handles);

/* ------------------------------------------------------------------------
 * Last error of the calling thread
 * ------------------------------------------------------------------------ */

/* MORVIX_ERROR_NONE, _NOT_FOUND, _INVALID_STRUCTURE or _OTHER. */
MORVIX_API int MorvixGetLastError(void);
/* The last error's text, "" when there is none; never NULL. FreeString. */
MORVIX_API char* MorvixGetLastErrorMessage(void);
/* Forgets the calling thread's last error. */
MORVIX_API void ClearError(void);

/* ------------------------------------------------------------------------
 * Handles. An unknown or already freed handle is ignored. Freeing a document
 * handle neither closes nor saves the document.
 * ------------------------------------------------------------------------ */

MORVIX_API void FreeHandle(uint64_t handle);
MORVIX_API void FreeTaxonomy(uint64_t handle);
MORVIX_API void FreeExtractionEngine(uint64_t handle);

/* ------------------------------------------------------------------------
 * Library information. None of these fails.
 * ------------------------------------------------------------------------ */

/* "<major>.<minor>.<patch>-develop-<build>". FreeString. */
MORVIX_API char* GetLibraryVersion(void);
/* JSON: buildTime, compiler, gitCommit, lambda, platform, version.
 * FreeString. */
MORVIX_API char* GetBuildInfo(void);
/* 1 when AWS_LAMBDA_FUNCTION_NAME was set (non-empty) at load, else 0. */
MORVIX_API int IsLambdaEnvironment(void);
/* JSON {"activeHandles":N,"isLambda":bool}. FreeString. */
MORVIX_API char* GetMemoryStats(void);
/* Returns unused memory to the system (does nothing inside AWS Lambda). */
MORVIX_API void ForceGarbageCollection(void);

/* ------------------------------------------------------------------------
 * Document lifecycle. The creating and opening functions return a new
 * document handle (0 on failure); close it with CloseDocument.
 * ------------------------------------------------------------------------ */

/* A new empty in-memory document with a root node of type "root". options:
 * NULL, "" or a JSON object with the optional keys "metadata" (object),
 * "source" (object), "deleteOnClose" (bool), "inmemory" (bool), "mrvxPath",
 * "uuid", "contentNode". */
MORVIX_API uint64_t CreateDocument(const char* options);
/* A new in-memory document from text (NULL text fails). With a non-empty
 * separator each non-blank piece becomes a "text" child of the root;
 * otherwise the root's content is the whole text. */
MORVIX_API uint64_t CreateDocumentFromText(const char* text,
                                           const char* separator, int inMemory);
/* Opens a document file (NULL path fails). detached != 0 works on a
 * temporary copy; inMemory != 0 loads the database into memory;
 * deleteOnClose != 0 deletes the working file when the document closes. */
MORVIX_API uint64_t OpenDocument(const char* path, int detached, int inMemory,
                                 int deleteOnClose);
/* Opens a document from a byte buffer (copied at entry). NULL data is allowed
 * only with length 0; a negative length fails. */
MORVIX_API uint64_t OpenDocumentFromBytes(const void* data, int length,
                                          int inMemory);
/* Saves the document to path (NULL fails). 0 on success, -1 on failure. */
MORVIX_API int SaveDocument(uint64_t document, const char* path);
/* The document file as bytes; the size goes to *length (which must not be
 * NULL). FreeBytes. NULL on failure, *length then unwritten. */
MORVIX_API void* GetDocumentBytes(uint64_t document, int* length);
/* Loads the node, box, tag and feature caches used while labelling.
 * 0 on success, -1 on failure. */
MORVIX_API int PreloadForLabelling(uint64_t document);
/* Empties the labelling caches. 0 on success, -1 on failure. */
MORVIX_API int ClearLabellingCache(uint64_t document);
/* BEGIN IMMEDIATE / COMMIT / ROLLBACK on the document's database.
 * 1 on success, 0 on failure; transactions do not nest. */
MORVIX_API int BeginTransaction(uint64_t document);
MORVIX_API int CommitTransaction(uint64_t document);
MORVIX_API int RollbackTransaction(uint64_t document);
/* Closes the document without saving; its handle becomes invalid.
 * 0 on success, -1 on failure (an unknown or closed handle included). */
MORVIX_API int CloseDocument(uint64_t document);

/* ------------------------------------------------------------------------
 * Content nodes. Node handles stay registered after their document closes;
 * work on such nodes then fails. Each node handle names its own node object:
 * a change through one handle is not seen through another handle of the same
 * stored node until that node is read again (the document's root from
 * GetDocumentContentNode is shared by all its handles).
 * ------------------------------------------------------------------------ */

/* A new stored node without a parent. content NULL = "", index < 0 = none. */
MORVIX_API uint64_t CreateContentNode(uint64_t document, const char* nodeType,
                                      const char* content, int index);
/* DocumentCreateNodeWithOptions(document, nodeType, content, 0, 0, -1). */
MORVIX_API uint64_t DocumentCreateNode(uint64_t document, const char* nodeType,
                                       const char* content);
/* A new node of the document. A virtual node is neither stored nor added to
 * the parent; otherwise it is stored and, when parent != 0, added to it at
 * index (index < 0 = after the last child). */
MORVIX_API uint64_t DocumentCreateNodeWithOptions(uint64_t document,
                                                  const char* nodeType,
                                                  const char* content,
                                                  int isVirtual,
                                                  uint64_t parent, int index);
/* A new stored child of parent (index < 0 = after the last child). */
MORVIX_API uint64_t AddChildContent(uint64_t parent, const char* nodeType,
                                    const char* content, int index);
/* A new handle of the document's root node; 0 when it has none. */
MORVIX_API uint64_t GetDocumentContentNode(uint64_t document);
/* Makes node the document's root object (node 0 = none); nothing is stored.
 * 1 on success, 0 on failure. */
MORVIX_API int SetDocumentContentNode(uint64_t document, uint64_t node);

/* Node fields. Getters read the node object, never the database. Texts are
 * freed with FreeString; setters return 1 on success, 0 on failure. */
MORVIX_API char* GetNodeType(uint64_t node);
/* Creates the node type when missing; the stored node changes only when it
 * is next saved. */
MORVIX_API int SetNodeType(uint64_t node, const char* nodeType);
MORVIX_API char* GetNodeContent(uint64_t node);
/* Saves the node when it is stored. content NULL = "". */
MORVIX_API int SetNodeContent(uint64_t node, const char* content);
/* -1 when the index is unset (nothing recorded) or on failure. */
MORVIX_API int GetNodeIndex(uint64_t node);
/* Changes the node object only; index < 0 clears it. */
MORVIX_API int SetNodeIndex(uint64_t node, int index);
/* The id's lower 32 bits; 0 for a node never stored or on failure. */
MORVIX_API int GetNodeID(uint64_t node);
/* The decimal text of the id, "" for a node never stored. FreeString. */
MORVIX_API char* GetNodeUUID(uint64_t node);
MORVIX_API int IsNodeVirtual(uint64_t node);
MORVIX_API int SetNodeVirtual(uint64_t node, int isVirtual);
/* 0 when unset (nothing recorded) or on failure. */
MORVIX_API double GetNodeConfidence(uint64_t node);
MORVIX_API int SetNodeConfidence(uint64_t node, double confidence);
/* 1 when the confidence is set, else 0; records nothing. */
MORVIX_API int HasNodeConfidence(uint64_t node);
/* JSON array of the stored parts in position order: a string per text part,
 * a number (the child's index) per child part. FreeString. */
MORVIX_API char* GetNodeContentParts(uint64_t node);
/* Replaces the stored parts with a JSON array of strings and numbers
 * (NULL = empty array); stores the node first when it is not stored. */
MORVIX_API int SetNodeContentParts(uint64_t node, const char* partsJson);
/* The contents of the node and its descendants in document order, empty ones
 * left out, joined with separator (NULL = " "), each trimmed when trim != 0.
 * FreeString. */
MORVIX_API char* GetNodeAllContent(uint64_t node, const char* separator,
                                   int trim);

/* ------------------------------------------------------------------------
 * Tree navigation. Nothing is changed. Type patterns are RE2 expressions
 * searched anywhere in a node's type; NULL, "" and ".*" mean every type.
 * ------------------------------------------------------------------------ */

/* The next / previous sibling passing the filter; 0 when none. The traverse
 * option is accepted and ignored. */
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
 * a gap between children; 0 when neither. */
MORVIX_API uint64_t GetNodeAtChildIndex(uint64_t node, int index);
/* Silent predicates: 1 or 0; failures give 0 and record nothing. */
MORVIX_API int IsNodeRoot(uint64_t node);
MORVIX_API int IsNodeFirstChild(uint64_t node);
MORVIX_API int IsNodeLastChild(uint64_t node);
MORVIX_API int IsNodeLeaf(uint64_t node);

/* ------------------------------------------------------------------------
 * Look-ups and counts
 * ------------------------------------------------------------------------ */

/* The node whose id has this decimal text; 0 when none. */
MORVIX_API uint64_t GetNodeByUUID(uint64_t document, const char* uuid);
/* The node with this id; 0 when none. */
MORVIX_API uint64_t GetNodeByNumericID(uint64_t document, uint64_t id);
/* JSON array of new handles of the nodes of exactly this type, in id order.
 * FreeString. */
MORVIX_API char* GetNodesByType(uint64_t document, const char* nodeType);
/* Number of nodes of exactly this type; -1 on failure. */
MORVIX_API int64_t GetNodeCountByTypeName(uint64_t document,
                                          const char* nodeType);
/* JSON array of {"count","id","name"} per node type. FreeString. */
MORVIX_API char* GetNodeTypesWithCounts(uint64_t document);

/* ------------------------------------------------------------------------
 * Children and structure. Deleting a node deletes its subtree; other handles
 * of deleted nodes stay registered until freed.
 * ------------------------------------------------------------------------ */

/* 0 when the node has no parent. */
MORVIX_API uint64_t GetNodeParent(uint64_t node);
/* -1 on failure. */
MORVIX_API int GetNodeChildCount(uint64_t node);
/* The child at that position in child order; 0 when out of range. */
MORVIX_API uint64_t GetNodeChild(uint64_t node, int position);
/* Handle array of the children (see GetNodeSiblings). */
MORVIX_API uint64_t* GetNodeChildren(uint64_t node, int* count);
/* Adds child under parent at index (< 0 = after the last child), raising the
 * indexes of later siblings. 1 on success, 0 on failure. */
MORVIX_API int AddNodeChild(uint64_t parent, uint64_t child, int index);
/* Deletes child (a child of parent) with its subtree. */
MORVIX_API int RemoveNodeChild(uint64_t parent, uint64_t child);
/* Moves node under newParent (0 = no parent); index < 0 keeps its index. */
MORVIX_API int ReparentNode(uint64_t node, uint64_t newParent, int index);
/* Makes the nodes the parent's children with indexes 0..count-1; with
 * replace != 0 deletes the other children first. */
MORVIX_API int AdoptNodeChildren(uint64_t parent, const uint64_t* nodes,
                                 int count, int replace);
/* Deletes the listed children; without a delete list, every child not in the
 * keep list; with neither, every child. */
MORVIX_API int DeleteNodeChildren(uint64_t parent, const uint64_t* toDelete,
                                  int deleteCount, const uint64_t* toKeep,
                                  int keepCount);
/* Deletes the node with its subtree and frees this handle; a node without a
 * parent is refused. */
MORVIX_API int DeleteContentNode(uint64_t node);

#ifdef __cplusplus
}
#endif

#endif /* MORVIX_MORVIX_H_ */
