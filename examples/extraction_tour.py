#!/usr/bin/env python3
"""A tour of tags, selection and extraction from Python through ctypes.

The same tour as extraction_tour.c: lay the text of an invoice out as a page
of lines and boxed words, tag what matters with taxon paths, find nodes with
selectors, load a taxonomy, run an extraction and read its data objects,
typed values, data exceptions and validations; then look at the document as
JSON and at its page as text. Nothing is written to disk.

    LD_LIBRARY_PATH=<prefix>/lib python3 extraction_tour.py [taxonomy.json]

The taxonomy defaults to invoice_taxonomy.json beside this script. See
quick_tour.py for the ctypes idioms (declared signatures, texts freed with
FreeString, ClearError before calls whose "none" looks like a failure).
"""

import ctypes
import json
import os
import re
import sys

# Logging is configured from the environment once, when the library is
# loaded, so it is set before loading.
os.environ.setdefault("LOG_LEVEL", "warn")

lib = ctypes.CDLL(os.environ.get("MORVIX_LIBRARY", "libmorvix.so.0"))

u64 = ctypes.c_uint64
text = ctypes.c_char_p  # texts in: bytes
owned = ctypes.c_void_p  # texts out: freed with FreeString
c_int = ctypes.c_int
handles_out = ctypes.POINTER(u64)

SIGNATURES = {
    # name: (restype, argtypes)
    "FreeString": (None, [owned]),
    "FreeHandle": (None, [u64]),
    "FreeHandleArray": (None, [handles_out]),
    "FreeTaxonomy": (None, [u64]),
    "FreeExtractionEngine": (None, [u64]),
    "MorvixGetLastError": (c_int, []),
    "MorvixGetLastErrorMessage": (owned, []),
    "ClearError": (None, []),
    "GetLibraryVersion": (owned, []),
    "CreateDocument": (u64, [text]),
    "CloseDocument": (c_int, [u64]),
    "GetDocumentContentNode": (u64, [u64]),
    "SetDocumentMetadata": (c_int, [u64, text, text]),
    "AddChildContent": (u64, [u64, text, text, c_int]),
    "GetNodeContent": (owned, [u64]),
    "SetNodeBBox": (c_int, [u64, text]),
    "GetNodeBBox": (owned, [u64]),
    "SetBboxFromChildren": (c_int, [u64]),
    "TagNode": (c_int, [u64, text, text]),
    "GetNodeTags": (owned, [u64]),
    "DocumentSelect": (handles_out, [u64, text, text, c_int,
                                     ctypes.POINTER(c_int)]),
    "LoadTaxonomyFromFile": (u64, [text]),
    "GetTaxonomyJSON": (owned, [u64]),
    "SetDocumentValidationsList": (c_int, [u64, text]),
    "CreateExtractionEngine": (u64, [u64, text]),
    "ProcessAndSaveExtraction": (c_int, [u64]),
    "GetDocumentTaxonValidations": (owned, [u64]),
    "DocumentGetDataObjects": (owned, [u64]),
    "DocumentGetDataAttributes": (owned, [u64, ctypes.c_uint32]),
    "GetAllDataExceptions": (owned, [u64]),
    "GetDocumentJSON": (owned, [u64]),
    "GetPrettyPage": (owned, [u64, c_int]),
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
    return ok


def text_of(pointer, what):
    """A text result that must not be NULL."""
    return check(take(pointer), what)


def json_of(pointer, what):
    return json.loads(text_of(pointer, what))


INVOICE = [
    "INVOICE INV-2024-0042",
    "Date: 2024-03-05",
    "Due: on receipt",
    "Bill to: Northwind Traders",
    "Net: EUR 1,250.00",
    "VAT 21%: EUR 262.50",
]

# What the labeller found: the node (a line's word, or the whole line for
# word None) and the tag it gets. Tags that share a group uuid make one data
# object; a tag without a value takes its value from the node's text.
GROUP = {"groupUUID": "invoice-1"}
TAGS = [
    (0, 1, "invoice/number", dict(GROUP, confidence=0.98)),
    (1, 1, "invoice/date", dict(GROUP, confidence=0.95)),
    (2, None, "invoice/due", dict(GROUP, confidence=0.6, value="on receipt")),
    (3, None, "invoice/party",
     dict(GROUP, confidence=0.9, value="Northwind Traders")),
    (4, 2, "invoice/net", dict(GROUP, confidence=0.97)),
    (5, 3, "invoice/vat", dict(GROUP, confidence=0.93)),
]

# A rule kept with this one document; extraction checks it beside the
# taxonomy's own rules.
DOCUMENT_RULES = [{
    "taxonomyRef": "invoices",
    "taxonPath": "invoice/net",
    "validation": {"name": "Net is positive", "ruleFormula": "{net} > 0",
                   "exceptionId": "NET_NOT_POSITIVE"},
}]

# Which member holds the typed value of a type.
TYPED_KEY = {"DATE": "dateValue", "DATE_TIME": "dateValue",
             "NUMBER": "decimalValue", "CURRENCY": "decimalValue",
             "PERCENTAGE": "decimalValue", "BOOLEAN": "booleanValue"}


def lay_out(page):
    """One "line" node per line of the invoice, one "word" node per word,
    each word boxed by its place in a grid of 6 x 16 units per character;
    each line's box is the union of its words' boxes. Returns the line
    handles and, per line, the word handles."""
    lines, words = [], []
    for row, line_text in enumerate(INVOICE):
        line = check(
            lib.AddChildContent(page, b"line", line_text.encode(), -1),
            "AddChildContent")
        lines.append(line)
        words.append([])
        for match in re.finditer(r"\S+", line_text):
            word = check(lib.AddChildContent(line, b"word",
                                             match.group().encode(), -1),
                         "AddChildContent")
            box = {"x": 40 + 6 * match.start(), "y": 40 + 16 * row,
                   "width": 6 * len(match.group()), "height": 12}
            check(lib.SetNodeBBox(word, json.dumps(box).encode()),
                  "SetNodeBBox")
            words[-1].append(word)
        check(lib.SetBboxFromChildren(line), "SetBboxFromChildren")
    print("Document: one page of %d lines and %d words, each word in a box" %
          (len(lines), sum(len(w) for w in words)))
    return lines, words


def tag_nodes(lines, words):
    for row, word, tag, options in TAGS:
        node = lines[row] if word is None else words[row][word]
        check(lib.TagNode(node, tag.encode(), json.dumps(options).encode()),
              "TagNode")
    party = lines[3]
    tag = json_of(lib.GetNodeTags(party), "GetNodeTags")[0]
    print('Tagged %d nodes; the line "%s" has %s,' % (
        len(TAGS), text_of(lib.GetNodeContent(party), "GetNodeContent"),
        tag["name"]))
    print('  value "%s", confidence %s, box %s' % (
        tag["value"], tag["confidence"],
        text_of(lib.GetNodeBBox(party), "GetNodeBBox")))


def select_and_print(doc, selector):
    """Prints the selector, the number of matches and their texts. No match
    and a failure both give NULL, so the last error is cleared first."""
    count = c_int(0)
    lib.ClearError()
    found = lib.DocumentSelect(doc, selector.encode(), None, 0,
                               ctypes.byref(count))
    if not found and lib.MorvixGetLastError() != 0:
        raise last_error("DocumentSelect")
    handles = [found[i] for i in range(count.value)]
    lib.FreeHandleArray(found)
    texts = []
    for handle in handles:
        if len(texts) < 3:
            texts.append('"%s"' % text_of(lib.GetNodeContent(handle),
                                          "GetNodeContent"))
        lib.FreeHandle(handle)
    if len(handles) > 3:
        texts.append("...")
    print("Selector %s: %d node%s: %s" % (
        selector, len(handles), "" if len(handles) == 1 else "s",
        ", ".join(texts)))


def load_taxonomies(path):
    """The taxonomy as the engine takes it: a JSON list of taxonomies."""
    taxonomy = check(lib.LoadTaxonomyFromFile(path.encode()),
                     "LoadTaxonomyFromFile")
    taxonomy_json = text_of(lib.GetTaxonomyJSON(taxonomy), "GetTaxonomyJSON")
    lib.FreeTaxonomy(taxonomy)
    loaded = json.loads(taxonomy_json)
    print('Taxonomy "%s" (ref "%s") from %s' % (
        loaded["Name"], loaded["Ref"], os.path.basename(path)))
    return "[%s]" % taxonomy_json


def print_results(doc, engine):
    paths = {}  # attribute id -> path, to name the attribute of an exception
    for data_object in json_of(lib.DocumentGetDataObjects(doc),
                               "DocumentGetDataObjects"):
        print("  %s, uuid %s" % (data_object["path"], data_object["uuid"]))
        # This call answers "[]" also when it fails.
        lib.ClearError()
        attributes = json.loads(take(lib.DocumentGetDataAttributes(
            doc, data_object["id"])))
        if lib.MorvixGetLastError() != 0:
            raise last_error("DocumentGetDataAttributes")
        for a in attributes:
            key = TYPED_KEY.get(a["typeAtCreation"], "stringValue")
            line = "    %-8s %-9s %-22s %s %s" % (
                a["tag"], a["typeAtCreation"], '"%s"' % a.get("value", ""),
                key, a.get(key, "-"))
            if "confidence" in a:
                line += ", confidence %.2f" % a["confidence"]
            print(line)
            paths[a["id"]] = a["path"]

    exceptions = json_of(lib.GetAllDataExceptions(doc), "GetAllDataExceptions")
    print("Data exceptions: %d" % len(exceptions))
    for e in exceptions:
        # Conversion problems name their attribute by id only.
        where = e.get("path") or paths.get(e.get("dataAttributeId"), "")
        details = " (%s)" % e["exceptionDetails"] if "exceptionDetails" in e \
            else ""
        print("  %-5s %s: %s%s [%s%s]" % (
            e["severity"], where, e["message"], details, e["exceptionType"],
            ", open" if e.get("open") else ""))

    # The rules kept with the document that the run checked too.
    for rule in json_of(lib.GetDocumentTaxonValidations(engine),
                        "GetDocumentTaxonValidations"):
        print('Checked too, kept with the document: "%s" on %s (%s)' % (
            rule["validation"]["name"], rule["taxonPath"],
            rule["validation"]["ruleFormula"]))


def print_json(doc):
    lines = text_of(lib.GetDocumentJSON(doc), "GetDocumentJSON").split("\n")
    print("Document JSON, %d lines; the first 12:" % len(lines))
    for line in lines[:12]:
        print("  " + line)


def print_page(doc):
    """The page as text. The library lays it out 250 columns wide; every run
    of blanks is printed a quarter as long, so that it fits a terminal."""
    page = text_of(lib.GetPrettyPage(doc, 0), "GetPrettyPage")
    print("Page 0 as text (blanks shortened to a quarter):")
    for line in page.rstrip("\n").split("\n"):
        print("  " + re.sub(r" +", lambda m: " " * max(1, len(m.group()) // 4),
                            line))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    taxonomy_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        here, "invoice_taxonomy.json")
    print("Morvix %s: tags, selection and extraction (Python)\n" %
          take(lib.GetLibraryVersion()))

    doc = check(lib.CreateDocument(None), "CreateDocument")
    handles = []
    try:
        root = check(lib.GetDocumentContentNode(doc), "GetDocumentContentNode")
        page = check(lib.AddChildContent(root, b"page", b"", -1),
                     "AddChildContent")
        handles += [root, page]
        lines, words = lay_out(page)
        handles += lines + [w for row in words for w in row]
        # Free metadata; the taxonomy's CEL expression reads it.
        check(lib.SetDocumentMetadata(doc, b"channel", b"email"),
              "SetDocumentMetadata")

        tag_nodes(lines, words)
        select_and_print(doc, "//line")
        select_and_print(doc,
                         "//line[contentRegex('^(Net|VAT)')]/word[hasTag()]")

        print()
        taxonomies = load_taxonomies(taxonomy_path)
        check(lib.SetDocumentValidationsList(
            doc, json.dumps(DOCUMENT_RULES).encode()),
            "SetDocumentValidationsList")
        engine = check(lib.CreateExtractionEngine(doc, taxonomies.encode()),
                       "CreateExtractionEngine")
        try:
            roots = lib.ProcessAndSaveExtraction(engine)
            check(roots >= 0, "ProcessAndSaveExtraction")
            print("Extraction saved %d data object%s:" % (
                roots, "" if roots == 1 else "s"))
            print_results(doc, engine)
        finally:
            lib.FreeExtractionEngine(engine)

        print()
        print_json(doc)
        print()
        print_page(doc)
    finally:
        for handle in handles:
            lib.FreeHandle(handle)
        lib.CloseDocument(doc)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except MorvixError as error:
        print(error, file=sys.stderr)
        sys.exit(1)
