// An embedded source file: one row of the document's native documents.
#ifndef MORVIX_MODEL_NATIVE_DOCUMENT_H_
#define MORVIX_MODEL_NATIVE_DOCUMENT_H_

#include "db/rows/review.h"
#include "model/stored_records.h"

#endif  // MORVIX_MODEL_NATIVE_DOCUMENT_H_
