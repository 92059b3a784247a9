// The hooks do nothing yet: no document holds an audit service.
#include "model/audit_hooks.h"

namespace morvix::model::audit_hooks {

void DataObjectCreated(Document&, const DataObject&) {}
void DataObjectUpdated(Document&, const DataObject&, const DataObject&) {}
void DataObjectDeleted(Document&, const DataObject&) {}
void DataAttributeCreated(Document&, const DataAttribute&) {}
void DataAttributeUpdated(Document&, const DataAttribute&,
                          const DataAttribute&) {}
void DataAttributeDeleted(Document&, const DataAttribute&) {}
void DataExceptionCreated(Document&, const DataException&) {}

}  // namespace morvix::model::audit_hooks
