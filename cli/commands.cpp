// The table of the batch commands, in the order the help lists them: one
// line per command, whose entry is in cli/NAME.cpp.
#include "cli/command.h"

namespace kimo {

extern const Command exportcommand, importcommand, mergecommand, querycommand, reportcommand,
    checkcommand, repaircommand, addcommand, setcommand, deletecommand, fieldscommand, infocommand,
    packcommand, undeletecommand, deletedcommand;

const std::vector<const Command*>& commandtable() {
  static const std::vector<const Command*> table = {
      &exportcommand,
      &importcommand,
      &mergecommand,
      &querycommand,
      &reportcommand,
      &checkcommand,
      &repaircommand,
      &addcommand,
      &setcommand,
      &deletecommand,
      &undeletecommand,
      &deletedcommand,
      &packcommand,
      &fieldscommand,
      &infocommand,
  };
  return table;
}

}  // namespace kimo
