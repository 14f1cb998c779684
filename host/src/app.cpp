#include "app.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bridge.h"
#include "csp.h"
#include "install.h"
#include "link_address.h"
#include "link_verify.h"
#include "native_commands.h"
#include "os.h"
#include "page_protocol.h"
#include "printers.h"
#include "serve.h"
#include "single_instance.h"
#include "updater.h"

namespace tendalia::host {
namespace fs = std::filesystem;
namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

void answer_page(const Bridge& bridge, Platform& platform, const PageMessage& message) {
  const auto call = parse_page_call(message.json);
  if (!call) return;
  const std::uint64_t generation = message.generation;
  const std::uint64_t id = call->id;
  Call reply{
      [&platform, generation, id](Reply answer) { platform.evaluate_in_page(generation, settle_script(id, answer)); },
      [&platform, generation, id](nlohmann::json event) {
        platform.evaluate_in_page(generation, event_script(id, event));
      }};
  bridge.dispatch(Caller{message.window_label, message.page_uri}, call->command, call->args, std::move(reply));
}

bool is_executable(const fs::path& path) {
  std::error_code error;
  const auto status = fs::status(path, error);
  return !error && fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
}

// Uses up `tendalia:` links with the server off the main thread and opens their page in the window.
// Ends before the window does: its workers are joined, and what they post is dropped once it is gone.
class LinkOpener {
 public:
  LinkOpener(Platform& platform, std::string backend_url) : platform_(platform), backend_url_(std::move(backend_url)) {}
  LinkOpener(const LinkOpener&) = delete;
  LinkOpener& operator=(const LinkOpener&) = delete;
  ~LinkOpener() {
    *alive_ = false;
    for (auto& worker : workers_) worker.join();
  }

  // Main thread. An address that is not a link only brings the window forward.
  void open(const std::string& address) {
    platform_.present();
    const auto link = parse_link_address(address);
    if (!link) return;
    workers_.emplace_back([this, link = *link, alive = alive_] {
      const auto path = use_link(backend_url_, link);
      if (!path || !*alive) return;
      platform_.post([this, path = *path, alive] {
        if (*alive) platform_.open_path(path);
      });
    });
  }

 private:
  Platform& platform_;
  const std::string backend_url_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::vector<std::thread> workers_;
};

// `--print-test ADDRESS [--paper 80|58]`: the test page, without a window, for setting a printer
// up from a terminal. Exit status 0 once the printer took the whole page.
int print_test_page(const std::vector<std::string_view>& arguments) {
  std::string_view address;
  int paper = 80;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--print-test" && i + 1 < arguments.size())
      address = arguments[++i];
    else if (arguments[i] == "--paper" && i + 1 < arguments.size()) {
      const auto value = arguments[++i];
      if (value != "80" && value != "58") {
        std::fprintf(stderr, "--paper: 80 o 58, no %.*s\n", static_cast<int>(value.size()), value.data());
        return 2;
      }
      paper = value == "58" ? 58 : 80;
    }
  }
  const auto parsed = parse_printer_address(address);
  if (!parsed) {
    std::fprintf(stderr, "dirección de impresora no válida: '%.*s' (usb:/dev/usb/lp0, tcp://HOST:PUERTO o cups:COLA)\n",
                 static_cast<int>(address.size()), address.data());
    return 2;
  }
  if (const auto error = send_to_printer(*parsed, test_page(address, paper))) {
    std::fprintf(stderr, "no fue posible imprimir: %s\n", error->c_str());
    return 1;
  }
  std::printf("página de prueba enviada a %.*s (%d mm)\n", static_cast<int>(address.size()), address.data(), paper);
  return 0;
}

}  // namespace

int run_app(const AppConfig& config, int argc, char** argv) {
  bool automation = false;
  std::string link_argument;  // a `tendalia:` address, as a link in an e-mail opens the program
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--version") {
      std::printf("%.*s %.*s\n", static_cast<int>(config.identity.product_name.size()),
                  config.identity.product_name.data(), static_cast<int>(config.identity.version.size()),
                  config.identity.version.data());
      return 0;
    }
    // A WebDriver session may drive the window (the window test does); the engine allows it only
    // when its inspector server was also asked for through the environment.
    if (argument == "--automation") automation = true;
    if (is_link_address(argument)) link_argument = argument;
    if (argument == "--print-test") return print_test_page(std::vector<std::string_view>(argv + 1, argv + argc));
  }
  // One window per user: a later start hands its link (or nothing, to bring the window forward) to
  // the running one and ends. Only a well-formed link travels.
  std::unique_ptr<SingleInstance> instance;
  if (const auto socket = instance_socket_path(config.identity.app_id)) {
    instance = std::make_unique<SingleInstance>(*socket, parse_link_address(link_argument) ? link_argument : "");
    if (instance->outcome() == SingleInstance::Outcome::kHandedOver) return 0;
  }
  // The restart starts the executable with the arguments it got, before GTK takes its own out.
  std::vector<std::string> arguments(argv, argv + argc);
  const fs::path executable = os::executable_path();
  const fs::path tree_root = executable.parent_path();
  const std::string policy = content_security_policy(config.settings.backend_url);
  bool restart = false;

  {
    const CurlGlobal curl;
    Bridge bridge;
    Platform* window = nullptr;

    PlatformConfig platform_config;
    platform_config.identity = config.identity;
    platform_config.window = {
        std::string(kMainWindowLabel), std::string(config.identity.product_name), 1280, 800, 360, 600};
    platform_config.start_path = "/";
    platform_config.bridge_script = kBridgeScript;
    platform_config.icons = config.icons;
    platform_config.automation = automation;
    platform_config.serve = [&config, &policy](std::string_view path) {
      return serve_embedded(config.interface_files, policy, path);
    };
    platform_config.on_message = [&bridge, &window](const PageMessage& message) {
      answer_page(bridge, *window, message);
    };
    // The tree an update replaced is kept until the new version is up, in case it is not.
    platform_config.on_started = [tree_root]() { remove_previous_tree(tree_root); };

    Platform platform(std::move(platform_config), argc, argv);
    window = &platform;

    add_native_commands(bridge, NativeServices{
                                    [&platform](const std::string& name) { return platform.choose_save_path(name); },
                                    [&platform](const std::string& url) { return platform.open_in_browser(url); },
                                    std::string(config.settings.storefront_url),
                                });

    UpdateService updates(
        UpdateConfig{
            std::string(config.settings.update_feed_url),
            std::string(config.settings.update_public_key),
            std::string(config.identity.version),
            os::update_target(),
            tree_root,
            std::string(config.identity.app_id),
            executable.filename().string(),
        },
        [&platform](std::function<void()> task) { platform.post(std::move(task)); });
    add_update_commands(bridge, updates);

    PrinterService printers([&platform](std::function<void()> task) { platform.post(std::move(task)); });
    add_printer_commands(bridge, printers);

    LinkOpener links(platform, std::string(config.settings.backend_url));
    if (instance) {
      instance->listen([&platform, &links](std::string address) {
        platform.post([&links, address = std::move(address)] { links.open(address); });
      });
    }
    if (!link_argument.empty()) links.open(link_argument);
    // The listener goes before the opener and the window its messages reach; after this block the
    // socket is free again for a restarted program.
    const struct StopListening {
      std::unique_ptr<SingleInstance>& instance;
      ~StopListening() { instance.reset(); }
    } stop_listening{instance};

    bridge.add<NoArgs>("plugin:process|restart", parse_no_args, [&](NoArgs, Call call) {
      if (!is_executable(executable)) {
        call.respond(Reply::failure("the program file " + executable.string() + " cannot be started"));
        return;
      }
      // No answer: the page ends with this process.
      restart = true;
      platform.quit();
    });

    platform.run();
  }

  if (restart) {
    std::vector<char*> relaunch_argv;
    for (auto& argument : arguments) relaunch_argv.push_back(argument.data());
    relaunch_argv.push_back(nullptr);
    throw StartupError(os::relaunch(executable, relaunch_argv.data()));
  }
  return 0;
}

}  // namespace tendalia::host
