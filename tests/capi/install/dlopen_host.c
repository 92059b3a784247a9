/*
 * A host that loads an installed Morvix at run time, as plugin hosts, FFIs
 * and ctypes do: not linked against it, it sets its log level, loads
 * libmorvix.so.0 with dlopen and calls through dlsym. The same work runs on
 * the main thread and on a thread that was already running when the library
 * was loaded. Prints the path of the library it loaded.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* (*GetLibraryVersion)(void);
static void (*FreeString)(char*);
static uint64_t (*CreateDocumentFromText)(const char*, const char*, int);
static uint64_t (*GetDocumentContentNode)(uint64_t);
static int (*BeginTransaction)(uint64_t);
static int (*CommitTransaction)(uint64_t);
static int (*TagNode)(uint64_t, const char*, const char*);
static int64_t (*GetNodeCountByTypeName)(uint64_t, const char*);
static char* (*MorvixGetLastErrorMessage)(void);
static void (*FreeHandle)(uint64_t);
static int (*CloseDocument)(uint64_t);

static void* library;

static void Find(void* fn, size_t size, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "dlsym %s: %s\n", name, dlerror());
    exit(1);
  }
  memcpy(fn, &symbol, size);
}
#define FIND(fn) Find(&fn, sizeof fn, #fn)

/* A document made, tagged in a transaction, counted and closed; then an
 * error of this thread's own. 0 when all went as it should. */
static int Work(void) {
  uint64_t doc, root;
  int64_t lines;
  char* why;
  int ok;

  doc = CreateDocumentFromText("one\ntwo\nthree", "\n", 0);
  if (doc == 0) return 1;
  root = GetDocumentContentNode(doc);
  ok = root != 0 && BeginTransaction(doc) == 1 &&
       TagNode(root, "all", NULL) == 1 && CommitTransaction(doc) == 1;
  lines = GetNodeCountByTypeName(doc, "text");
  FreeHandle(root);
  if (CloseDocument(doc) != 0 || !ok || lines != 3) return 1;
  if (CloseDocument(doc) != -1) return 1;
  why = MorvixGetLastErrorMessage();
  ok = why != NULL && strcmp(why, "invalid document handle") == 0;
  FreeString(why);
  return ok ? 0 : 1;
}

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t loaded_cond = PTHREAD_COND_INITIALIZER;
static int loaded = 0;

static void* EarlyThread(void* result) {
  pthread_mutex_lock(&mu);
  while (!loaded) pthread_cond_wait(&loaded_cond, &mu);
  pthread_mutex_unlock(&mu);
  *(int*)result = Work();
  return NULL;
}

int main(void) {
  pthread_t early;
  int early_result = 1;
  Dl_info info;
  char* version;

  if (pthread_create(&early, NULL, EarlyThread, &early_result) != 0) return 1;
  setenv("LOG_LEVEL", "warn", 1);
  library = dlopen("libmorvix.so.0", RTLD_NOW);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  FIND(GetLibraryVersion);
  FIND(FreeString);
  FIND(CreateDocumentFromText);
  FIND(GetDocumentContentNode);
  FIND(BeginTransaction);
  FIND(CommitTransaction);
  FIND(TagNode);
  FIND(GetNodeCountByTypeName);
  FIND(MorvixGetLastErrorMessage);
  FIND(FreeHandle);
  FIND(CloseDocument);
  pthread_mutex_lock(&mu);
  loaded = 1;
  pthread_cond_signal(&loaded_cond);
  pthread_mutex_unlock(&mu);

  version = GetLibraryVersion();
  if (version == NULL || Work() != 0) return 1;
  FreeString(version);
  if (pthread_join(early, NULL) != 0 || early_result != 0) return 1;
  if (dladdr(dlsym(library, "GetLibraryVersion"), &info) == 0) return 1;
  printf("%s\n", info.dli_fname);
  return 0;
}
