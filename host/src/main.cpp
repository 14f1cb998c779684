// Entry point of the tendalia executable. The settings header differs per build of this file
// (the product, and the copies the window test signs), everything else is the host library.
#include <cstdlib>
#include <exception>
#include <string>

#include "app.h"
#include "startup_failure.h"
#include "tendalia_build_settings.h"

int main(int argc, char** argv) {
  using namespace tendalia::host;
  try {
    return run_app({generated::kIdentity, generated::kBuildSettings, interface_files(), icon_files()}, argc, argv);
  } catch (const std::exception& error) {
    // The only thing the program ever writes: why it could not start (shown in a window as well).
    report_startup_failure(std::string("no fue posible iniciar Tendalia: ") + error.what(),
                           std::string(generated::kIdentity.product_name));
    return EXIT_FAILURE;
  }
}
