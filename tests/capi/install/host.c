/*
 * A small host program built against an installed Morvix: it checks that the
 * header it was compiled with and the library it loaded agree on the
 * version, makes a document from text and counts its lines.
 */
#include <morvix/morvix.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char header[64];
  char* version = GetLibraryVersion();
  uint64_t doc;
  long long lines;

  sprintf(header, "%d.%d.%d-", MORVIX_VERSION_MAJOR, MORVIX_VERSION_MINOR,
          MORVIX_VERSION_PATCH);
  if (version == NULL || strncmp(version, header, strlen(header)) != 0) {
    fprintf(stderr, "header %s but library %s\n", header,
            version ? version : "(null)");
    FreeString(version);
    return 1;
  }
  FreeString(version);

  ClearError();
  doc = CreateDocumentFromText("one\ntwo\nthree", "\n", 0);
  if (doc == 0) {
    char* why = MorvixGetLastErrorMessage();
    fprintf(stderr, "CreateDocumentFromText failed: %s\n", why);
    FreeString(why);
    return 1;
  }
  lines = (long long)GetNodeCountByTypeName(doc, "text");
  if (CloseDocument(doc) != 0) return 1;
  printf("host ok: %lld lines\n", lines);
  return lines == 3 ? 0 : 1;
}
