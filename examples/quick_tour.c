/*
 * A quick tour of Morvix from a C host: make a document from text, add and
 * edit nodes, walk the tree, save it, open the file again and print what is
 * in it.
 *
 *   cc -std=c99 quick_tour.c $(pkg-config --cflags --libs morvix)
 *   LOG_LEVEL=warn ./a.out
 *
 * (with LD_LIBRARY_PATH=<prefix>/lib when Morvix is installed where the
 * loader does not look; scripts/example does all of this). LOG_LEVEL=warn
 * keeps the library's INFO records off standard error; the library reads it
 * when it is loaded, before main runs, so it is set where the program
 * starts.
 */
#include <morvix/morvix.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Prints the last error and leaves. */
static void die(const char* what) {
  char* message = MorvixGetLastErrorMessage();
  fprintf(stderr, "%s failed (code %d): %s\n", what, MorvixGetLastError(),
          message);
  FreeString(message);
  exit(1);
}

/* Prints the node and its subtree, one node a line, indented by depth. */
static void print_tree(uint64_t node, int depth) {
  char* type = GetNodeType(node);
  char* content = GetNodeContent(node);
  int count = 0;
  uint64_t* children;
  int i;

  if (type == NULL || content == NULL) die("reading a node");
  printf("%*s%s [index %d] \"%s\"\n", depth * 2, "", type, GetNodeIndex(node),
         content);
  FreeString(type);
  FreeString(content);

  children = GetNodeChildren(node, &count);
  for (i = 0; i < count; ++i) {
    print_tree(children[i], depth + 1);
    FreeHandle(children[i]);
  }
  FreeHandleArray(children);
}

int main(void) {
  const char* path = "quick_tour.mrvx";
  uint64_t doc, root, first, heading, note, reopened;
  char* version;
  char* text;

  version = GetLibraryVersion();
  printf("Morvix %s\n\n", version);
  FreeString(version);

  /* One "text" child of the root per non-blank line. */
  doc = CreateDocumentFromText(
      "The first line.\nThe second line.\n\nThe last line.", "\n", 1);
  if (doc == 0) die("CreateDocumentFromText");
  root = GetDocumentContentNode(doc);
  if (root == 0) die("GetDocumentContentNode");

  /* A heading in front of everything, and a note under the first line. */
  heading = AddChildContent(root, "heading", "A quick tour", 0);
  if (heading == 0) die("AddChildContent");
  first = GetNodeChild(root, 1);
  if (first == 0) die("GetNodeChild");
  note = AddChildContent(first, "note", "edited below", -1);
  if (note == 0) die("AddChildContent");
  if (!SetNodeContent(first, "The first line, edited.")) die("SetNodeContent");
  if (!SetNodeConfidence(first, 0.9)) die("SetNodeConfidence");

  printf("Built in memory:\n");
  print_tree(root, 1);

  if (SaveDocument(doc, path) != 0) die("SaveDocument");
  FreeHandle(note);
  FreeHandle(first);
  FreeHandle(heading);
  FreeHandle(root);
  if (CloseDocument(doc) != 0) die("CloseDocument");

  /* Open the saved file on a temporary copy and look around. */
  reopened = OpenDocument(path, 1, 0, 0);
  if (reopened == 0) die("OpenDocument");
  root = GetDocumentContentNode(reopened);
  printf("\nRead back from %s:\n", path);
  print_tree(root, 1);

  text = GetNodeAllContent(root, " | ", 1);
  printf("\nAll content: %s\n", text);
  FreeString(text);
  printf("Lines of type \"text\": %lld\n",
         (long long)GetNodeCountByTypeName(reopened, "text"));
  text = GetNodeTypesWithCounts(reopened);
  printf("Node types: %s\n", text);
  FreeString(text);

  FreeHandle(root);
  CloseDocument(reopened);
  remove(path);
  return 0;
}
