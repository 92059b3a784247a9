/*
 * A tour of tags, selection and extraction from a C host: lay the text of
 * an invoice out as a page of lines and boxed words, tag what matters with
 * taxon paths, find nodes with selectors, load a taxonomy, run an
 * extraction and read its data objects, typed values, data exceptions and
 * validations; then look at the document as JSON and at its page as text.
 *
 *   cc -std=c99 extraction_tour.c $(pkg-config --cflags --libs morvix)
 *   LOG_LEVEL=warn ./a.out [taxonomy.json]
 *
 * (LOG_LEVEL=warn keeps the library's INFO records off standard error; see
 * quick_tour.c.) The taxonomy defaults to invoice_taxonomy.json in the
 * current directory (scripts/example copies examples/invoice_taxonomy.json
 * there). Nothing is written to disk: the document lives in memory.
 */
#include <morvix/morvix.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints the last error and leaves. */
static void die(const char* what) {
  char* message = MorvixGetLastErrorMessage();
  fprintf(stderr, "%s failed (code %d): %s\n", what, MorvixGetLastError(),
          message);
  FreeString(message);
  exit(1);
}

/* A text the library returned, checked: NULL is a failure here. */
static char* checked(char* text, const char* what) {
  if (text == NULL) die(what);
  return text;
}

/* ------------------------------------------------------------------------
 * Reading the library's JSON. A real host hands it to its JSON library;
 * this tour gets by with the lines below, which read the members of one
 * object and walk the elements of a list of the compact JSON the library
 * writes.
 * ------------------------------------------------------------------------ */

/* The position just after the JSON text that starts at p. */
static const char* string_end(const char* p) {
  for (++p; *p != '\0' && *p != '"'; ++p) {
    if (*p == '\\' && p[1] != '\0') ++p;
  }
  return *p == '"' ? p + 1 : p;
}

/* The end of the JSON value at p: the ',', '}' or ']' that follows it. */
static const char* value_end(const char* p) {
  int depth = 0;
  while (*p != '\0') {
    if (*p == '"') {
      p = string_end(p);
      continue;
    }
    if (*p == '{' || *p == '[') {
      ++depth;
    } else if (*p == '}' || *p == ']') {
      if (depth == 0) break;
      --depth;
    } else if (*p == ',' && depth == 0) {
      break;
    }
    ++p;
  }
  return p;
}

/* The first element of a JSON list, NULL when it is empty. */
static const char* first_element(const char* list) {
  return list[0] == '[' && list[1] != ']' ? list + 1 : NULL;
}

/* The element after the one at p, NULL after the last. */
static const char* next_element(const char* p) {
  p = value_end(p);
  return *p == ',' ? p + 1 : NULL;
}

/* Copies member `key` of the JSON object at `object` into out (size
 * bytes): a text without its quotes and with \" \\ \/ \n \t and \u00XX
 * undone, any other value as written; "" when there is no such member. */
static char* member(const char* object, const char* key, char* out,
                    size_t size) {
  const size_t key_length = strlen(key);
  const char* p = object + 1;
  size_t n = 0;
  out[0] = '\0';
  while (*p == '"') {
    const char* name_end = string_end(p);
    const char* value = name_end + 1; /* after the ':' */
    const char* end = value_end(value);
    if ((size_t)(name_end - p - 2) == key_length &&
        memcmp(p + 1, key, key_length) == 0) {
      if (*value != '"') {
        while (value < end && n + 1 < size) out[n++] = *value++;
      } else {
        for (++value, --end; value < end && n + 1 < size; ++value) {
          char c = *value;
          if (c == '\\' && value + 1 < end) {
            c = *++value;
            if (c == 'n') c = '\n';
            if (c == 't') c = '\t';
            if (c == 'u' && end - value > 4 && value[1] == '0' &&
                value[2] == '0' && value[3] < '8') {
              char hex[3];
              hex[0] = value[3];
              hex[1] = value[4];
              hex[2] = '\0';
              c = (char)strtol(hex, NULL, 16);
              value += 4;
            }
          }
          out[n++] = c;
        }
      }
      out[n] = '\0';
      return out;
    }
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

/* ------------------------------------------------------------------------
 * The tour
 * ------------------------------------------------------------------------ */

static const char* const kInvoice[] = {
    "INVOICE INV-2024-0042",      "Date: 2024-03-05",  "Due: on receipt",
    "Bill to: Northwind Traders", "Net: EUR 1,250.00", "VAT 21%: EUR 262.50",
};
enum { kLines = sizeof kInvoice / sizeof kInvoice[0], kMaxWords = 8 };

/* What the labeller found: the node (a line's word, or the whole line for
 * word -1) and the tag it gets. Tags that share a group uuid make one data
 * object; a tag without a value takes its value from the node's text. */
#define GROUP "\"groupUUID\":\"invoice-1\""
static const struct {
  int line, word;
  const char* tag;
  const char* options;
} kTags[] = {
    {0, 1, "invoice/number", "{" GROUP ",\"confidence\":0.98}"},
    {1, 1, "invoice/date", "{" GROUP ",\"confidence\":0.95}"},
    {2, -1, "invoice/due",
     "{" GROUP ",\"confidence\":0.6,\"value\":\"on receipt\"}"},
    {3, -1, "invoice/party",
     "{" GROUP ",\"confidence\":0.9,\"value\":\"Northwind Traders\"}"},
    {4, 2, "invoice/net", "{" GROUP ",\"confidence\":0.97}"},
    {5, 3, "invoice/vat", "{" GROUP ",\"confidence\":0.93}"},
};

/* A rule kept with this one document; extraction checks it beside the
 * taxonomy's own rules. */
static const char kDocumentRules[] =
    "[{\"taxonomyRef\":\"invoices\",\"taxonPath\":\"invoice/net\","
    "\"validation\":{\"name\":\"Net is positive\","
    "\"ruleFormula\":\"{net} > 0\",\"exceptionId\":\"NET_NOT_POSITIVE\"}}]";

static uint64_t lines[kLines];
static uint64_t words[kLines][kMaxWords];
static int word_count[kLines];

/* One "line" node per line of the invoice, one "word" node per word, each
 * word boxed by its place in a grid of 6 x 16 units per character; each
 * line's box is the union of its words' boxes. */
static void lay_out(uint64_t page) {
  int row, total = 0;
  for (row = 0; row < kLines; ++row) {
    const char* text = kInvoice[row];
    size_t start = 0;
    lines[row] = AddChildContent(page, "line", text, -1);
    if (lines[row] == 0) die("AddChildContent");
    while (text[start] != '\0' && word_count[row] < kMaxWords) {
      char word[64], box[128];
      size_t length = strcspn(text + start, " ");
      uint64_t node;
      if (length >= sizeof word) length = sizeof word - 1;
      memcpy(word, text + start, length);
      word[length] = '\0';
      node = AddChildContent(lines[row], "word", word, -1);
      if (node == 0) die("AddChildContent");
      snprintf(box, sizeof box,
               "{\"x\":%d,\"y\":%d,\"width\":%d,\"height\":12}",
               40 + 6 * (int)start, 40 + 16 * row, 6 * (int)length);
      if (!SetNodeBBox(node, box)) die("SetNodeBBox");
      words[row][word_count[row]++] = node;
      start += length;
      while (text[start] == ' ') ++start;
    }
    if (!SetBboxFromChildren(lines[row])) die("SetBboxFromChildren");
    total += word_count[row];
  }
  printf("Document: one page of %d lines and %d words, each word in a box\n",
         kLines, total);
}

static void tag_nodes(void) {
  size_t i;
  char value[128], confidence[32];
  char *tags, *box, *content;
  const char* tag;
  uint64_t party = lines[3];
  for (i = 0; i < sizeof kTags / sizeof kTags[0]; ++i) {
    uint64_t node = kTags[i].word < 0 ? lines[kTags[i].line]
                                      : words[kTags[i].line][kTags[i].word];
    if (!TagNode(node, kTags[i].tag, kTags[i].options)) die("TagNode");
  }
  /* The node's tags as JSON, and its box. */
  tags = checked(GetNodeTags(party), "GetNodeTags");
  box = checked(GetNodeBBox(party), "GetNodeBBox");
  content = checked(GetNodeContent(party), "GetNodeContent");
  tag = first_element(tags);
  if (tag == NULL) die("GetNodeTags");
  member(tag, "value", value, sizeof value);
  member(tag, "confidence", confidence, sizeof confidence);
  printf(
      "Tagged %d nodes; the line \"%s\" has invoice/party,\n"
      "  value \"%s\", confidence %s, box %s\n",
      (int)(sizeof kTags / sizeof kTags[0]), content, value, confidence, box);
  FreeString(content);
  FreeString(box);
  FreeString(tags);
}

/* Prints the selector, the number of matches and their texts. */
static void select_and_print(uint64_t doc, const char* selector) {
  int count = 0, i;
  uint64_t* found;
  ClearError();
  found = DocumentSelect(doc, selector, NULL, 0, &count);
  if (found == NULL && MorvixGetLastError() != MORVIX_ERROR_NONE) {
    die("DocumentSelect");
  }
  printf("Selector %s: %d node%s", selector, count, count == 1 ? "" : "s");
  for (i = 0; i < count; ++i) {
    if (i < 3) {
      char* content = checked(GetNodeContent(found[i]), "GetNodeContent");
      printf("%s\"%s\"", i == 0 ? ": " : ", ", content);
      FreeString(content);
    }
    FreeHandle(found[i]);
  }
  printf("%s\n", count > 3 ? ", ..." : "");
  FreeHandleArray(found);
}

/* The taxonomy as the engine takes it: a JSON list of taxonomies. */
static char* load_taxonomies(const char* path) {
  char name[128], ref[128];
  char *json, *list;
  uint64_t taxonomy = LoadTaxonomyFromFile(path);
  if (taxonomy == 0) die("LoadTaxonomyFromFile");
  json = checked(GetTaxonomyJSON(taxonomy), "GetTaxonomyJSON");
  FreeTaxonomy(taxonomy);
  printf("Taxonomy \"%s\" (ref \"%s\") from %s\n",
         member(json, "Name", name, sizeof name),
         member(json, "Ref", ref, sizeof ref), path);
  list = malloc(strlen(json) + 3);
  if (list == NULL) exit(1);
  sprintf(list, "[%s]", json);
  FreeString(json);
  return list;
}

/* Which member holds the typed value of a type. */
static const char* typed_key(const char* type) {
  if (strcmp(type, "DATE") == 0 || strcmp(type, "DATE_TIME") == 0) {
    return "dateValue";
  }
  if (strcmp(type, "NUMBER") == 0 || strcmp(type, "CURRENCY") == 0 ||
      strcmp(type, "PERCENTAGE") == 0) {
    return "decimalValue";
  }
  if (strcmp(type, "BOOLEAN") == 0) return "booleanValue";
  return "stringValue";
}

/* Attribute ids and paths, to name the attribute of a data exception. */
static struct {
  char id[24];
  char path[64];
} seen[64];
static int seen_count;

/* Each data object with its attributes: the raw value and the typed one. */
static void print_objects(uint64_t doc) {
  char path[64], uuid[64], id[24], tag[64], type[32], value[128], typed[128],
      confidence[32];
  char* objects =
      checked(DocumentGetDataObjects(doc), "DocumentGetDataObjects");
  const char* object;
  for (object = first_element(objects); object; object = next_element(object)) {
    char* attributes;
    const char* a;
    printf("  %s, uuid %s\n", member(object, "path", path, sizeof path),
           member(object, "uuid", uuid, sizeof uuid));
    ClearError(); /* this call answers "[]" also when it fails */
    attributes = DocumentGetDataAttributes(
        doc, (uint32_t)strtoul(member(object, "id", id, sizeof id), NULL, 10));
    if (MorvixGetLastError() != MORVIX_ERROR_NONE) {
      die("DocumentGetDataAttributes");
    }
    for (a = first_element(attributes); a; a = next_element(a)) {
      int pad;
      member(a, "tag", tag, sizeof tag);
      member(a, "value", value, sizeof value);
      member(a, "typeAtCreation", type, sizeof type);
      member(a, typed_key(type), typed, sizeof typed);
      member(a, "confidence", confidence, sizeof confidence);
      pad = 20 - (int)strlen(value);
      printf("    %-8s %-9s \"%s\"%*s %s %s", tag, type, value,
             pad < 0 ? 0 : pad, "", typed_key(type),
             typed[0] != '\0' ? typed : "-");
      if (confidence[0] != '\0') {
        printf(", confidence %.2f", strtod(confidence, NULL));
      }
      printf("\n");
      if (seen_count < 64) {
        member(a, "id", seen[seen_count].id, sizeof seen[0].id);
        member(a, "path", seen[seen_count].path, sizeof seen[0].path);
        ++seen_count;
      }
    }
    FreeString(attributes);
  }
  FreeString(objects);
}

/* Problems found in the data: values that did not convert to their type,
 * failed validation rules. */
static void print_exceptions(uint64_t doc) {
  char where[64], message[256], details[256], kind[64], severity[16], open[8],
      attribute[24];
  char* exceptions = checked(GetAllDataExceptions(doc), "GetAllDataExceptions");
  const char* e;
  int count = 0, i;
  for (e = first_element(exceptions); e; e = next_element(e)) ++count;
  printf("Data exceptions: %d\n", count);
  for (e = first_element(exceptions); e; e = next_element(e)) {
    /* Conversion problems name their attribute by id only. */
    member(e, "path", where, sizeof where);
    member(e, "dataAttributeId", attribute, sizeof attribute);
    for (i = 0; where[0] == '\0' && i < seen_count; ++i) {
      if (strcmp(seen[i].id, attribute) == 0) strcpy(where, seen[i].path);
    }
    member(e, "exceptionDetails", details, sizeof details);
    member(e, "open", open, sizeof open);
    printf("  %-5s %s: %s%s%s%s [%s%s]\n",
           member(e, "severity", severity, sizeof severity), where,
           member(e, "message", message, sizeof message),
           details[0] != '\0' ? " (" : "", details,
           details[0] != '\0' ? ")" : "",
           member(e, "exceptionType", kind, sizeof kind),
           strcmp(open, "true") == 0 ? ", open" : "");
  }
  FreeString(exceptions);
}

/* The rules kept with the document that the engine's run checked too. */
static void print_document_rules(uint64_t engine) {
  char rule[512], name[128], taxon[64], formula[128];
  char* rules = checked(GetDocumentTaxonValidations(engine),
                        "GetDocumentTaxonValidations");
  const char* e;
  for (e = first_element(rules); e; e = next_element(e)) {
    member(e, "validation", rule, sizeof rule);
    printf("Checked too, kept with the document: \"%s\" on %s (%s)\n",
           member(rule, "name", name, sizeof name),
           member(e, "taxonPath", taxon, sizeof taxon),
           member(rule, "ruleFormula", formula, sizeof formula));
  }
  FreeString(rules);
}

/* The first lines of the document's JSON. */
static void print_json(uint64_t doc) {
  char* json = checked(GetDocumentJSON(doc), "GetDocumentJSON");
  const char* p;
  int lines_in_all = 1, shown = 0;
  for (p = json; *p != '\0'; ++p) lines_in_all += *p == '\n';
  printf("Document JSON, %d lines; the first 12:\n", lines_in_all);
  for (p = json; *p != '\0' && shown < 12; ++shown) {
    size_t length = strcspn(p, "\n");
    printf("  %.*s\n", (int)length, p);
    p += length + (p[length] == '\n');
  }
  FreeString(json);
}

/* The page as text. The library lays it out 250 columns wide; every run of
 * blanks is printed a quarter as long, so that it fits a terminal. */
static void print_page(uint64_t doc) {
  char* text = checked(GetPrettyPage(doc, 0), "GetPrettyPage");
  const char* p = text;
  printf("Page 0 as text (blanks shortened to a quarter):\n  ");
  while (*p != '\0') {
    if (*p == ' ') {
      size_t run = strspn(p, " ");
      size_t i;
      for (i = 0; i < (run < 4 ? 1 : run / 4); ++i) putchar(' ');
      p += run;
    } else {
      putchar(*p);
      if (*p == '\n' && p[1] != '\0') printf("  ");
      ++p;
    }
  }
  FreeString(text);
}

int main(int argc, char** argv) {
  const char* taxonomy_path = argc > 1 ? argv[1] : "invoice_taxonomy.json";
  uint64_t doc, root, page, engine;
  char *version, *taxonomies;
  int roots, row, i;

  version = GetLibraryVersion();
  printf("Morvix %s: tags, selection and extraction\n\n", version);
  FreeString(version);

  doc = CreateDocument(NULL);
  if (doc == 0) die("CreateDocument");
  root = GetDocumentContentNode(doc);
  if (root == 0) die("GetDocumentContentNode");
  page = AddChildContent(root, "page", "", -1);
  if (page == 0) die("AddChildContent");
  lay_out(page);
  /* Free metadata; the taxonomy's CEL expression reads it. */
  if (!SetDocumentMetadata(doc, "channel", "email")) die("SetDocumentMetadata");

  tag_nodes();
  select_and_print(doc, "//line");
  select_and_print(doc, "//line[contentRegex('^(Net|VAT)')]/word[hasTag()]");

  printf("\n");
  taxonomies = load_taxonomies(taxonomy_path);
  if (!SetDocumentValidationsList(doc, kDocumentRules)) {
    die("SetDocumentValidationsList");
  }
  engine = CreateExtractionEngine(doc, taxonomies);
  free(taxonomies);
  if (engine == 0) die("CreateExtractionEngine");
  roots = ProcessAndSaveExtraction(engine);
  if (roots < 0) die("ProcessAndSaveExtraction");
  printf("Extraction saved %d data object%s:\n", roots, roots == 1 ? "" : "s");
  print_objects(doc);
  print_exceptions(doc);
  print_document_rules(engine);
  FreeExtractionEngine(engine);

  printf("\n");
  print_json(doc);
  printf("\n");
  print_page(doc);

  for (row = 0; row < kLines; ++row) {
    for (i = 0; i < word_count[row]; ++i) FreeHandle(words[row][i]);
    FreeHandle(lines[row]);
  }
  FreeHandle(page);
  FreeHandle(root);
  if (CloseDocument(doc) != 0) die("CloseDocument");
  return 0;
}
