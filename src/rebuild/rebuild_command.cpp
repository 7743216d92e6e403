#include "commands/commands.h"

namespace trelvix {

void Commands::bRebuildClick() {}

}  // namespace trelvix
