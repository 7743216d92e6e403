// Renders the window into a PNG, for the README: chooses the EVO and runs Read EVO, chooses the
// playlist and runs Read XPL, then brings PAGE to the front (a number, as trelvix::Page counts:
// 4 the XPL page, 5 the Options page) and saves the window.
//   screenshot EVO XPL OUT.png PAGE
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTreeWidget>

#include "app/application.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  trelvix::setUpApplication();
  const QStringList args = QApplication::arguments();
  if (args.size() != 5) return 2;
  bool isNumber = false;
  const int page = args.at(4).toInt(&isNumber);
  if (!isNumber || page < 0 || page > static_cast<int>(trelvix::Page::Options)) return 2;
  TfMain window;
  window.show();
  window.FormActivate();
  window.takeFile(args.at(1));
  window.bCheckClick();
  window.takeFile(args.at(2));
  window.bReadXPLClick();
  window.findChild<QTreeWidget*>("tvXPL")->expandAll();  // the title's tracks and chapters
  window.setTreeWidth(190);
  window.showPage(static_cast<trelvix::Page>(page));
  QTimer::singleShot(300, [&] {
    const bool ok = window.grab().save(args.at(3));
    QApplication::exit(ok ? 0 : 1);
  });
  return QApplication::exec();
}
