// Formula evaluation for one taxonomy, as extraction uses it: references in
// a formula ({total}, {lines/amount}, {../total}) get their values from the
// data object being filled, its children, its parent and the other data
// objects of the run; a reference to a formula taxon evaluates that taxon's
// formula in turn.
#ifndef MORVIX_SERVICE_EXTRACTION_FORMULA_SERVICE_H_
#define MORVIX_SERVICE_EXTRACTION_FORMULA_SERVICE_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "formula/functions.h"
#include "formula/parse_cache.h"
#include "formula/value.h"
#include "model/data_object.h"
#include "model/taxonomy.h"

namespace morvix::service::extraction {

using DataObjectList = std::vector<std::shared_ptr<model::DataObject>>;

// What the extraction engine sees of a formula service.
class FormulaService {
 public:
  virtual ~FormulaService() = default;
  // `objects` is the run's list of data objects that references may reach
  // (null for none). `taxon` may be null.
  virtual Result<formula::Value> EvaluateFormula(
      std::string_view text, const model::Taxon* taxon,
      const model::DataObject* object, const DataObjectList* objects) const = 0;
};

// The service of one taxonomy. The taxonomy must outlive it and keep its
// taxon tree unchanged in shape (values may change).
class TaxonomyFormulaService final : public FormulaService {
 public:
  explicit TaxonomyFormulaService(
      std::shared_ptr<const model::Taxonomy> taxonomy);

  Result<formula::Value> EvaluateFormula(
      std::string_view text, const model::Taxon* taxon,
      const model::DataObject* object,
      const DataObjectList* objects) const override;

 private:
  class Walk;
  friend class Walk;
  struct State;

  Result<formula::Value> Evaluate(std::string_view text,
                                  const model::Taxon* taxon,
                                  const model::DataObject* object,
                                  const DataObjectList* objects,
                                  State& state) const;

  void BuildTaxonMaps(const std::vector<model::Taxon>& taxons,
                      const std::string& parent_path);
  const model::Taxon* TaxonAt(const std::string& path) const;
  std::string ExternalNameOf(const model::DataObject& object) const;
  std::string TaxonPathFor(const std::string& external_path) const;

  std::shared_ptr<const model::Taxonomy> taxonomy_;
  std::map<std::string, const model::Taxon*, std::less<>> path_to_taxon_;
  std::map<std::string, std::string, std::less<>> external_name_to_path_;
  std::map<std::string, std::string, std::less<>> path_to_external_name_;
  formula::ParseCache parse_cache_;
  formula::StandardFunctionRegistry registry_;
};

// The value a formula sees for an attribute, by its type at creation.
formula::Value FormulaAttributeValue(const model::DataAttribute& attribute);

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_FORMULA_SERVICE_H_
