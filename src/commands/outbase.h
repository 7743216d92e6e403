// How Demux and Rebuild name their outputs, and when they go on with the second part of a
// feature split over FEATURE_1.EVO and FEATURE_2.EVO.
#pragma once

#include <optional>
#include <string>

#include "engine/paths.h"

namespace trelvix {

struct OutputPlan {
  std::string OutBase;       // common beginning of every output name of the run
  bool IsFirstPart = false;  // the input is the first part of a pair
  std::string NextPartPath;  // full path of the second part
};

// Decided once at the start of a run. `workdir` is the output folder option ("" for none).
// `nextPart`, when given, is the second part as a disc playlist's title names it (free-form
// names such as L0_mainMovie and L1_mainMovie; "" when the title has none); otherwise the _1/_2
// rule of the EVO's name gives it.
OutputPlan planOutputs(const std::string& workdir, const EvoPath& evo, bool continueTicked,
                       const std::optional<std::string>& nextPart = std::nullopt);

// After the first pass: go on with the second part?
bool continueWithSecondPart(const OutputPlan& plan, bool continueTicked, bool aborted);

// A caption as it may stand in a file name: "/", "\" and control bytes become "_", so that
// no caption can move a file into another folder.
std::string fileNameSafe(std::string caption);

// The file of one stream of the run: OutBase.caption.extension.
std::string streamFileName(const OutputPlan& plan, const std::string& caption,
                           const std::string& extension);

}  // namespace trelvix
