// Typed value conversion: turns an attribute's raw text into the typed value
// its taxon type calls for (URL, date, date and time, number, percentage,
// currency, boolean, selection, phone number, e-mail address, string). A
// value that does not convert is no failure: a data exception is appended
// to the attribute and the typed field is left as it was.
#ifndef MORVIX_SERVICE_CONVERT_COALESCE_H_
#define MORVIX_SERVICE_CONVERT_COALESCE_H_

#include "common/error.h"
#include "model/data_object.h"
#include "model/taxonomy.h"

namespace morvix::service::convert {

// The exception type of conversion problems, and of a date that does not
// read for a "DATE_TIME" taxon.
inline constexpr char kDataTypeException[] = "Data Type";
inline constexpr char kDateTimeException[] =
    "data-type-validation-exception-type";

// The attribute's taxon among the object's taxon and its descendants: the
// one whose Path is the attribute's Path; when none has that path, the
// first whose name is the attribute's tag (depth first, in order, the
// object's taxon first). Null without tag, object or taxon.
model::Taxon* ResolveTaxon(const model::DataAttribute& attribute,
                           const model::DataObject* object);

// Converts the attribute with the taxon ResolveTaxon finds for it; nothing
// happens when none is found. With `fail_on_invalid` false (as extraction
// uses it) this never fails; with it true a value that does not convert
// also fails with "<message>: <details>".
Status CoalesceWithFailOnInvalid(model::DataAttribute& attribute,
                                 const model::DataObject* object,
                                 bool fail_on_invalid);

// Gives a taxon without type the type "STRING" (the taxon is changed), sets
// the attribute's type at creation and converts it.
Status CoalesceWithTaxon(model::DataAttribute& attribute, model::Taxon* taxon,
                         bool fail_on_invalid);

// Sets the attribute's type at creation from the taxon and applies the rule
// of that type. Only the typed fields and the exception list change; an
// unknown type changes nothing else.
Status ConvertAttribute(model::DataAttribute& attribute,
                        const model::Taxon& taxon, bool fail_on_invalid);

// Compiles the e-mail pattern. The library calls it once at load; later
// conversions only read the pattern.
void CompileConversionPatterns();

}  // namespace morvix::service::convert

#endif  // MORVIX_SERVICE_CONVERT_COALESCE_H_
