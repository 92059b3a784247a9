// The audit hooks that a document's data-object, data-attribute and
// data-exception operations run after each successful change, while the
// document lock is held exclusively. A hook never fails the operation: what
// goes wrong in it is logged. Records read back before an update or delete
// carry only their stored fields.
#ifndef MORVIX_MODEL_AUDIT_HOOKS_H_
#define MORVIX_MODEL_AUDIT_HOOKS_H_

namespace morvix::model {

class Document;
struct DataAttribute;
struct DataException;
struct DataObject;

namespace audit_hooks {

void DataObjectCreated(Document& doc, const DataObject& object);
void DataObjectUpdated(Document& doc, const DataObject& before,
                       const DataObject& after);
void DataObjectDeleted(Document& doc, const DataObject& before);
void DataAttributeCreated(Document& doc, const DataAttribute& attribute);
void DataAttributeUpdated(Document& doc, const DataAttribute& before,
                          const DataAttribute& after);
void DataAttributeDeleted(Document& doc, const DataAttribute& before);
void DataExceptionCreated(Document& doc, const DataException& exception);

}  // namespace audit_hooks
}  // namespace morvix::model

#endif  // MORVIX_MODEL_AUDIT_HOOKS_H_
