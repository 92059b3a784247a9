/*
 * Maps a revision's change number to a fixed text, whose view stays valid for the whole process.
 */
#include "model/audit.h"

namespace morvix::model {

std::string_view RevisionTypeText(RevisionType type) {
  switch (type) {
    case kRevisionAdd:
      return "ADD";
    case kRevisionMod:
      return "MOD";
    case kRevisionDel:
      return "DEL";
    default:
      return "UNKNOWN";
  }
}

}  // namespace morvix::model
