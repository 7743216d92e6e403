#include "commands/commands.h"

namespace trelvix {

void Commands::bReadXPLClick() {}

}  // namespace trelvix
