/*
 * Keeps the program's identity in Qt's static application properties and answers two options by
 * plain stream output; both take the version from one function, so they agree.
 */
#include "app/application.h"

#include <QGuiApplication>
#include <ostream>
#include <string_view>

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

std::optional<int> answerWithoutWindow(int argc, const char* const* argv, std::ostream& out) {
  // Skips the program's name; the first match wins, so "FILE --version --help" prints the version.
  for (int i = 1; i < argc; ++i) {
    // As a view, == compares characters; bare pointers would compare addresses.
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      out << "Usage: trelvix [FILE]\n"
             "Opens the Trelvix window, which lists, demultiplexes and rebuilds the streams of\n"
             "HD DVD EVO files.\n"
             "\n"
             "FILE is an EVO (e.g. HVDVD_TS/FEATURE_1.EVO) or a disc playlist\n"
             "(ADV_OBJ/VPLST000.XPL), chosen as if it had been dropped on the window.\n"
             "\n"
             "Options:\n"
             "  -h, --help     print this help and exit\n"
             "  --version      print the version and exit\n";
      // Zero still counts as an answer: main tests whether a status is present, not its value.
      return 0;
    }
    if (arg == "--version") {
      out << "trelvix " << version() << "\n";
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace trelvix
