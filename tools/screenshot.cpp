// Renders the window after Read EVO on a given EVO into a PNG, for the README:
//   screenshot EVO OUT.png [PAGE]
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include "app/application.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  trelvix::setUpApplication();
  const QStringList args = QApplication::arguments();
  if (args.size() < 3) return 2;
  TfMain window;
  window.show();
  window.FormActivate();
  window.takeFile(args.at(1));
  window.bCheckClick();
  if (args.size() > 3) window.showPage(static_cast<trelvix::Page>(args.at(3).toInt()));
  QTimer::singleShot(300, [&] {
    const bool ok = window.grab().save(args.at(2));
    QApplication::exit(ok ? 0 : 1);
  });
  return QApplication::exec();
}
