#include "native_commands.h"

#include <memory>

#include "os.h"

namespace tendalia::host {

SaveReportFileArgs parse_save_report_file_args(const nlohmann::json& args) {
  return {require_string(args, "suggestedName"), require_byte_list(args, "bytes")};
}

void add_native_commands(Bridge& bridge, NativeServices services) {
  auto shared = std::make_shared<NativeServices>(std::move(services));

  bridge.add<SaveReportFileArgs>("save_report_file", parse_save_report_file_args,
                                 [shared](SaveReportFileArgs args, Call call) {
                                   const auto path = shared->choose_save_path(args.suggested_name);
                                   if (!path) {
                                     call.respond(Reply::success(false));
                                     return;
                                   }
                                   if (const auto error = os::write_file_replacing(*path, args.bytes)) {
                                     call.respond(Reply::failure(*error));
                                     return;
                                   }
                                   call.respond(Reply::success(true));
                                 });

  // The address is fixed at build time; the page cannot choose what gets opened.
  bridge.add<NoArgs>("open_public_store", parse_no_args, [shared](NoArgs, Call call) {
    if (const auto error = shared->open_in_browser(shared->storefront_url)) {
      call.respond(Reply::failure(*error));
      return;
    }
    call.respond(Reply::success());
  });
}

}  // namespace tendalia::host
