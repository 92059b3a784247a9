#!/usr/bin/env python3
"""A quick tour of Morvix from Python through ctypes.

The same tour as quick_tour.c: make a document from text, add and edit nodes,
walk the tree, save it, open the file again and print what is in it. It loads
the installed library by its SONAME (set LD_LIBRARY_PATH when it is installed
outside the loader's path) or the file named by MORVIX_LIBRARY:

    LD_LIBRARY_PATH=<prefix>/lib python3 quick_tour.py

The idioms a Python host needs:
  - declare restype and argtypes of every function used: handles are
    c_uint64 (ctypes would cut an undeclared result to a C int);
  - take char* results as c_void_p, copy them with ctypes.string_at and free
    them with FreeString (a c_char_p result would be copied and leaked);
  - pass texts as UTF-8 bytes, and decode texts out from UTF-8;
  - free every handle (FreeHandle) and end documents with CloseDocument;
  - ClearError before a call whose "none" result looks like its failure.
"""

import ctypes
import os
import sys

# Logging is configured from the environment once, when the library is
# loaded, so it is set before loading.
os.environ.setdefault("LOG_LEVEL", "warn")

lib = ctypes.CDLL(os.environ.get("MORVIX_LIBRARY", "libmorvix.so.0"))

u64 = ctypes.c_uint64
text = ctypes.c_char_p  # texts in: bytes
owned = ctypes.c_void_p  # texts out: freed with FreeString
c_int = ctypes.c_int
count_out = ctypes.POINTER(c_int)
handles_out = ctypes.POINTER(u64)

SIGNATURES = {
    # name: (restype, argtypes)
    "FreeString": (None, [owned]),
    "FreeHandle": (None, [u64]),
    "FreeHandleArray": (None, [handles_out]),
    "MorvixGetLastError": (c_int, []),
    "MorvixGetLastErrorMessage": (owned, []),
    "ClearError": (None, []),
    "GetLibraryVersion": (owned, []),
    "CreateDocumentFromText": (u64, [text, text, c_int]),
    "OpenDocument": (u64, [text, c_int, c_int, c_int]),
    "SaveDocument": (c_int, [u64, text]),
    "CloseDocument": (c_int, [u64]),
    "GetDocumentContentNode": (u64, [u64]),
    "AddChildContent": (u64, [u64, text, text, c_int]),
    "GetNodeChild": (u64, [u64, c_int]),
    "GetNodeChildren": (handles_out, [u64, count_out]),
    "GetNodeParent": (u64, [u64]),
    "GetNodeType": (owned, [u64]),
    "GetNodeContent": (owned, [u64]),
    "SetNodeContent": (c_int, [u64, text]),
    "GetNodeIndex": (c_int, [u64]),
    "SetNodeConfidence": (c_int, [u64, ctypes.c_double]),
    "GetNodeAllContent": (owned, [u64, text, c_int]),
    "GetNodeCountByTypeName": (ctypes.c_int64, [u64, text]),
    "GetNodeTypesWithCounts": (owned, [u64]),
}
for name, (restype, argtypes) in SIGNATURES.items():
    function = getattr(lib, name)
    function.restype = restype
    function.argtypes = argtypes


class MorvixError(Exception):
    """A failed call, with the calling thread's last error."""


def take(pointer):
    """The text of a char* result, freed; None for NULL."""
    if not pointer:
        return None
    try:
        return ctypes.string_at(pointer).decode("utf-8")
    finally:
        lib.FreeString(pointer)


def last_error(what):
    return MorvixError("%s failed (code %d): %s" % (
        what, lib.MorvixGetLastError(), take(lib.MorvixGetLastErrorMessage())))


def check(ok, what):
    """Raises the last error when a call gave its failure value."""
    if not ok:
        raise last_error(what)


def children(node):
    """New handles of the node's children. A leaf and a failure both give
    NULL, so the last error is cleared first and looked at after."""
    count = c_int(0)
    lib.ClearError()
    array = lib.GetNodeChildren(node, ctypes.byref(count))
    if not array and lib.MorvixGetLastError() != 0:
        raise last_error("GetNodeChildren")
    try:
        return [array[i] for i in range(count.value)]
    finally:
        lib.FreeHandleArray(array)  # the array; the handles are the caller's


def print_tree(node, depth):
    node_type = take(lib.GetNodeType(node))
    content = take(lib.GetNodeContent(node))
    check(node_type is not None and content is not None, "reading a node")
    print('%s%s [index %d] "%s"' % (
        "  " * depth, node_type, lib.GetNodeIndex(node), content))
    for child in children(node):
        print_tree(child, depth + 1)
        lib.FreeHandle(child)


def main():
    path = b"quick_tour_py.mrvx"
    print("Morvix %s (Python)\n" % take(lib.GetLibraryVersion()))

    # One "text" child of the root per non-blank line.
    doc = lib.CreateDocumentFromText(
        "The first line.\nThe second line.\n\nThe last line.".encode("utf-8"),
        b"\n", 1)
    check(doc, "CreateDocumentFromText")
    root = lib.GetDocumentContentNode(doc)
    check(root, "GetDocumentContentNode")

    heading = lib.AddChildContent(root, b"heading", b"A quick tour", 0)
    check(heading, "AddChildContent")
    first = lib.GetNodeChild(root, 1)
    check(first, "GetNodeChild")
    note = lib.AddChildContent(first, b"note", b"edited below", -1)
    check(note, "AddChildContent")
    check(lib.SetNodeContent(first, "The first line, édited.".encode("utf-8")),
          "SetNodeContent")
    check(lib.SetNodeConfidence(first, 0.9), "SetNodeConfidence")

    # The root has no parent: 0 without an error is "none", not a failure.
    lib.ClearError()
    parent = lib.GetNodeParent(root)
    if parent == 0 and lib.MorvixGetLastError() != 0:
        raise last_error("GetNodeParent")
    print("The root has a parent: %s\n" % (parent != 0))

    print("Built in memory:")
    print_tree(root, 1)

    check(lib.SaveDocument(doc, path) == 0, "SaveDocument")
    for handle in (note, first, heading, root):
        lib.FreeHandle(handle)
    check(lib.CloseDocument(doc) == 0, "CloseDocument")

    # Open the saved file on a temporary copy and look around.
    reopened = lib.OpenDocument(path, 1, 0, 0)
    check(reopened, "OpenDocument")
    try:
        root = lib.GetDocumentContentNode(reopened)
        check(root, "GetDocumentContentNode")
        print("\nRead back from %s:" % path.decode())
        print_tree(root, 1)
        print("\nAll content: %s" % take(lib.GetNodeAllContent(root, b" | ", 1)))
        print('Lines of type "text": %d' %
              lib.GetNodeCountByTypeName(reopened, b"text"))
        print("Node types: %s" % take(lib.GetNodeTypesWithCounts(reopened)))
        lib.FreeHandle(root)
    finally:
        lib.CloseDocument(reopened)
        os.remove(path)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except MorvixError as error:
        print(error, file=sys.stderr)
        sys.exit(1)
