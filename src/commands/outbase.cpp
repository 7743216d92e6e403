#include "commands/outbase.h"

#include "engine/files.h"

namespace trelvix {
namespace {

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

OutputPlan planOutputs(const std::string& workdir, const std::string& evoBase,
                       const std::string& evoName, const std::string& evoPath,
                       bool continueTicked) {
  OutputPlan plan;
  plan.OutBase = evoBase;
  if (!workdir.empty()) {
    std::string folder = workdir;
    if (folder.back() != '/') folder += '/';
    plan.OutBase = folder + evoBase;
  }
  if (continueTicked) {
    plan.IsFirstPart = endsWith(evoName, "_1.EVO");
    plan.NextPartPath = evoPath.substr(0, evoPath.size() >= 5 ? evoPath.size() - 5 : 0) + "2.EVO";
    if (plan.IsFirstPart && fileExists(plan.NextPartPath)) plan.OutBase += "_2";
  }
  return plan;
}

bool continueWithSecondPart(const OutputPlan& plan, bool continueTicked, bool aborted) {
  return continueTicked && !aborted && plan.IsFirstPart && fileExists(plan.NextPartPath);
}

std::string fileNameSafe(std::string caption) {
  for (char& c : caption) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || byte < 32) c = '_';
  }
  return caption;
}

}  // namespace trelvix
