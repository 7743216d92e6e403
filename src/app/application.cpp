#include "app/application.h"

#include <QGuiApplication>

namespace trelvix {

const char* version() {
  return TRELVIX_VERSION;
}

void setUpApplication() {
  QCoreApplication::setOrganizationName("Quillon Software");
  QCoreApplication::setApplicationName("Trelvix");
  QCoreApplication::setApplicationVersion(version());
  QGuiApplication::setDesktopFileName("trelvix");
}

}  // namespace trelvix
