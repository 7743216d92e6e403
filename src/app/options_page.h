// The Options page and the options model that the commands read, kept alike both ways: what
// the user changes goes into the model at once, and show() puts the model into the page.
#pragma once

#include <QObject>

#include "commands/controls.h"

namespace Ui {
class TfMain;
}

// The longest extension the user may type.
constexpr int kExtensionLength = 5;

class OptionsPage : public QObject {
  Q_OBJECT

 public:
  OptionsPage(const Ui::TfMain& form, trelvix::Options& options);

  // The model in the page (at the start, and after a load of the settings). An extension edit
  // takes five characters as the user types, but shows a longer stored text whole.
  void show();

 private:
  const Ui::TfMain& form_;
  trelvix::Options& options_;
};
