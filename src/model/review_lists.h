// The lists a document keeps in memory only, beside the stored records: its
// taxon validations and its content exceptions.
#ifndef MORVIX_MODEL_REVIEW_LISTS_H_
#define MORVIX_MODEL_REVIEW_LISTS_H_

#include <vector>

#include "model/review_records.h"

namespace morvix::model {

struct ReviewLists {
  std::vector<DocumentTaxonValidation> validations;
  std::vector<ContentException> content_exceptions;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_REVIEW_LISTS_H_
