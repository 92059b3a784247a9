/* examples/first_program.c, built and run in a directory it may write to:
 *   cc -std=c99 first_program.c $(pkg-config --cflags --libs morvix) && LOG_LEVEL=warn ./a.out */
#include <morvix/morvix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void check(int ok, const char* call) {     /* on failure: say why and leave */
  if (ok) return;
  char* why = MorvixGetLastErrorMessage();         /* a text: FreeString */
  fprintf(stderr, "%s failed: %s\n", call, why);
  FreeString(why);
  exit(1);
}

int main(void) {
  uint64_t doc = CreateDocumentFromText("Invoice 42\nTotal: EUR 1,250.00", "\n", 0);
  check(doc != 0, "CreateDocumentFromText");       /* a handle: 0 = failure */
  int count = 0;                                   /* a handle array: NULL = none or failure */
  uint64_t* found = DocumentSelect(doc, "//text[contentRegex('^Total')]", NULL, 0, &count);
  check(count == 1, "DocumentSelect");
  check(TagNode(found[0], "invoice/total", "{\"value\":\"EUR 1,250.00\"}") == 1, "TagNode");
  FreeHandle(found[0]);                            /* each handle in the array, */
  FreeHandleArray(found);                          /* then the array */

  uint64_t engine = CreateExtractionEngine(doc,
      "[{\"Ref\":\"invoices\",\"Name\":\"Invoices\",\"Taxons\":[{\"Name\":\"invoice\","
      "\"Group\":true,\"Children\":[{\"Name\":\"total\",\"TaxonType\":\"CURRENCY\"}]}]}]");
  check(engine != 0, "CreateExtractionEngine");
  check(ProcessAndSaveExtraction(engine) == 1, "ProcessAndSaveExtraction"); /* -1 = failure */
  FreeExtractionEngine(engine);

  char* objects = DocumentGetDataObjects(doc);     /* JSON: FreeString; NULL = failure */
  check(objects != NULL, "DocumentGetDataObjects");
  const char* id = strstr(objects, "\"id\":");
  check(id != NULL, "reading the data object's id");
  char* attributes = DocumentGetDataAttributes(doc, (uint32_t)strtoul(id + 5, NULL, 10));
  check(strcmp(attributes, "[]") != 0, "DocumentGetDataAttributes"); /* "[]" also on failure */
  printf("data objects: %s\nattributes: %s\n", objects, attributes);
  FreeString(attributes);
  FreeString(objects);

  char* json = GetDocumentJSON(doc);               /* FreeString; NULL = failure */
  check(json != NULL, "GetDocumentJSON");
  printf("document JSON: %zu bytes\n", strlen(json));
  FreeString(json);

  check(SaveDocument(doc, "first.mrvx") == 0, "SaveDocument");   /* 0 = success, -1 = failure */
  check(CloseDocument(doc) == 0, "CloseDocument");               /* 0 = success, -1 = failure */
  doc = OpenDocument("first.mrvx", 1, 0, 0);       /* works on a private copy */
  check(doc != 0, "OpenDocument");
  char* types = GetNodeTypesWithCounts(doc);       /* FreeString; NULL = failure */
  check(types != NULL, "GetNodeTypesWithCounts");
  printf("reopened: %s\n", types);
  FreeString(types);
  check(CloseDocument(doc) == 0, "CloseDocument"); /* deletes the copy */
  remove("first.mrvx");
  return 0;
}
