/*
 * Registers the program's commands on the bridge and runs the printer work behind two of them. The
 * save and browser handlers do their work and respond before returning. The printer handlers only
 * queue a job: the service's worker thread takes jobs in order, does the slow part and hands the
 * result to `post_`, which runs the callback that responds. The queue and the stop flag are shared
 * between threads and are touched only under `mutex_`.
 */
#include "native_commands.h"

#include <memory>

#include "os.h"

namespace tendalia::host {

SaveReportFileArgs parse_save_report_file_args(const nlohmann::json& args) {
  return {require_string(args, "suggestedName"), require_byte_list(args, "bytes")};
}

void add_native_commands(Bridge& bridge, NativeServices services) {
  // Both handlers hold the same services, which live as long as either handler does.
  auto shared = std::make_shared<NativeServices>(std::move(services));

  bridge.add<SaveReportFileArgs>("save_report_file", parse_save_report_file_args,
                                 [shared](SaveReportFileArgs args, Call call) {
                                   const auto path = shared->choose_save_path(args.suggested_name);
                                   // No path means that no place was chosen. That is answered as a
                                   // success carrying false, so the page can tell it from a failed
                                   // write.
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

PrinterService::PrinterService(Post post) : post_(std::move(post)) {
  // Started in the constructor body, when the mutex, the queue and the flag it uses already exist.
  worker_ = std::thread([this] {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping and after each wake-up, so a job queued before
        // the worker got here is not missed.
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Tested before the queue: with one job running and three waiting, the running one ends,
        // and the other three never run or call their `done`.
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the lock, so new jobs can be queued during a slow print. An exception leaving
      // a job would end the program, as nothing on this thread catches it.
      job();
    }
  });
}

PrinterService::~PrinterService() {
  {
    // Without the lock, the flag could change between the worker's test and its sleep, and the
    // notification would be lost.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Waits for the job in hand, which uses `this`, so destruction can take as long as that print
  // does.
  worker_.join();
}

void PrinterService::enqueue(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void PrinterService::print(PrinterAddress address, std::vector<unsigned char> bytes,
                           std::function<void(std::optional<std::string>)> done) {
  enqueue([this, address = std::move(address), bytes = std::move(bytes), done = std::move(done)]() mutable {
    auto error = send_to_printer(address, bytes);
    // The posted function holds only `done` and the result, not the service, so it can still run
    // after the service is gone.
    post_([done = std::move(done), error = std::move(error)]() mutable { done(std::move(error)); });
  });
}

void PrinterService::list(std::function<void(std::vector<PrinterChoice>)> done) {
  enqueue([this, done = std::move(done)]() mutable {
    auto choices = list_printers();
    post_([done = std::move(done), choices = std::move(choices)]() mutable { done(std::move(choices)); });
  });
}

PrintRawArgs parse_print_raw_args(const nlohmann::json& args) {
  const std::string text = require_string(args, "address");
  auto address = parse_printer_address(text);
  if (!address) throw ArgumentError("argument `address` is not a printer address: " + text);
  return {std::move(*address), require_byte_list(args, "bytes")};
}

// The handlers keep a reference, so the service must outlive any call the bridge makes to them.
void add_printer_commands(Bridge& bridge, PrinterService& printers) {
  bridge.add<NoArgs>("list_printers", parse_no_args, [&printers](NoArgs, Call call) {
    printers.list([call = std::move(call)](std::vector<PrinterChoice> choices) {
      // Begins as an array so that finding no printers answers [] rather than null.
      auto answer = nlohmann::json::array();
      for (const auto& choice : choices) answer.push_back({{"address", choice.address}, {"name", choice.name}});
      call.respond(Reply::success(std::move(answer)));
    });
  });
  bridge.add<PrintRawArgs>("print_raw", parse_print_raw_args, [&printers](PrintRawArgs args, Call call) {
    printers.print(std::move(args.address), std::move(args.bytes),
                   [call = std::move(call)](std::optional<std::string> error) {
                     call.respond(error ? Reply::failure(*error) : Reply::success());
                   });
  });
}

}  // namespace tendalia::host
