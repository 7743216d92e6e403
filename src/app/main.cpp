// Trelvix: the desktop window.
#include <QApplication>
#include <iostream>

#include "app/application.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
  // --help and --version need no display, so they are answered before Qt connects to one.
  if (const auto status = trelvix::answerWithoutWindow(argc, argv, std::cout)) return *status;
  QApplication app(argc, argv);
  trelvix::setUpApplication();
  TfMain window;
  window.move(0, 0);
  window.show();
  // A file given on the command line (e.g. "Open with Trelvix") is taken as if dropped.
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) window.takeFile(args.at(1));
  return QApplication::exec();
}
