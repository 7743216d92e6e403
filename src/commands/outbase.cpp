#include "commands/outbase.h"

#include "engine/files.h"

namespace trelvix {

OutputPlan planOutputs(const std::string& workdir, const EvoPath& evo, bool continueTicked,
                       const std::optional<std::string>& nextPart) {
  OutputPlan plan;
  plan.OutBase = evo.base;
  if (!workdir.empty()) {
    std::string folder = workdir;
    if (folder.back() != '/') folder += '/';
    plan.OutBase = folder + evo.base;
  }
  if (continueTicked) {
    plan.IsFirstPart = nextPart ? !nextPart->empty() : evo.isFirstPart();
    plan.NextPartPath = nextPart ? *nextPart : evo.secondPartPath();
    if (plan.IsFirstPart && fileExists(plan.NextPartPath)) plan.OutBase += "_2";
  }
  return plan;
}

// The file is looked up again here, after the first pass. A plan made without Continue keeps
// IsFirstPart false, so ticking it later starts no second part.
bool continueWithSecondPart(const OutputPlan& plan, bool continueTicked, bool aborted) {
  return continueTicked && !aborted && plan.IsFirstPart && fileExists(plan.NextPartPath);
}

std::string fileNameSafe(std::string caption) {
  for (char& c : caption) {
    // Where char is signed, bytes from 128 up are negative and would pass the test for control
    // bytes; the cast keeps UTF-8 captions intact.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 32) c = '_';
  }
  return caption;
}

std::string streamFileName(const OutputPlan& plan, const std::string& caption,
                           const std::string& extension) {
  return plan.OutBase + "." + fileNameSafe(caption) + "." + extension;
}

}  // namespace trelvix
