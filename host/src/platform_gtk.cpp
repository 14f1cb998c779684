// The desktop seam on GTK 3 + WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "navigation.h"
#include "platform.h"
#include "semver.h"

namespace tendalia::host {
namespace {

template <typename T>
struct GFree {
  void operator()(T* pointer) const { g_free(pointer); }
};
using GCharPtr = std::unique_ptr<char, GFree<char>>;

// Gives back one reference, so GObjectPtr may hold only pointers whose reference this code owns,
// never borrowed ones.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// The view need not end in a NUL, hence the std::string copy; the result is copied out before
// GCharPtr frees the path.
std::string profile_folder(const char* base, std::string_view app_id) {
  const GCharPtr path(g_build_filename(base, std::string(app_id).c_str(), nullptr));
  return path.get();
}

// xdg-open hands the address to the user's default browser (or dialler, or mail program). The
// address is one argument of a direct start, never text for a shell, and GLib detaches the child
// so we do not wait for it. Null on success, else the error text.
std::optional<std::string> open_with_system(const std::string& url) {
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  GError* error = nullptr;
  // Success means only that the child started; if xdg-open itself fails later, nothing here learns
  // of it.
  if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                     &error)) {
    // The message belongs to the GError, so it is copied before the error is freed.
    std::string text = error->message;
    g_error_free(error);
    return text;
  }
  return std::nullopt;
}

// What the page asked to show goes where navigation_target says; nothing reports back to it.
void follow(std::string_view uri, NavigationTarget target) {
  // A kWindow target is dropped here too: loading in the window is done by on_decide_policy, not
  // by this function.
  if (target != NavigationTarget::kSystem) return;
  if (const auto error = open_with_system(std::string(uri))) {
    g_printerr("tendalia: no se pudo abrir %s: %s\n", std::string(uri).c_str(), error->c_str());
  }
}

// The text is borrowed from the action's request, so it must be used while the action lives. A
// null at any step becomes "", which callers can turn into a string_view.
const char* request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

}  // namespace

// State shared by the GTK and WebKit callbacks. They are static functions that get this object as
// a raw pointer, so it sits on the heap at a fixed address and has to outlive the window.
struct Platform::Impl {
  PlatformConfig config;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Owned by the window that contains it, so the destructor does not unref it; on_destroy clears
  // both pointers together.
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  // Counts committed documents. An answer is run only if the number its message carried still
  // matches.
  std::uint64_t generation = 0;
  bool started = false;
  // True only while run() is inside gtk_main; gtk_main_quit may be called only then.
  bool running = false;
  bool handed_to_automation = false;
  // Set by a callback and thrown by run(), since an exception must not pass through the C code
  // that calls the callbacks.
  std::string startup_error;

  // Destroying the window fires on_destroy, which still uses this object, so it comes first, while
  // the fields are alive. The content manager and context then lose the references taken in the
  // constructor.
  ~Impl() {
    if (window != nullptr) gtk_widget_destroy(window);
    if (content != nullptr) g_object_unref(content);
    if (context != nullptr) g_object_unref(context);
  }

  // Answers a request for an address on the page scheme. Each path through it finishes the request
  // exactly once, with an error or with a response.
  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Only the fixed origin is ours; any other host on the scheme is somebody else's address.
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
    // An address without a host gives null here, so that is tested before the comparison. The host
    // text belongs to uri, which is why the result is worked out before the unref.
    const bool ours = uri != nullptr && g_uri_get_host(uri) != nullptr && kPageHost == g_uri_get_host(uri);
    if (uri != nullptr) g_uri_unref(uri);
    if (!ours) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown address");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }

    SchemeResponse answer = self->config.serve(webkit_uri_scheme_request_get_path(request));
    // The engine reads the stream after this function has returned, so the body moves to the heap
    // and is deleted with the last reference to the bytes. Pointer and size are taken from the
    // moved string, not from answer.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, body);
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    // The stream holds its own reference to the bytes, so dropping ours does not free the body.
    g_bytes_unref(bytes);
    const GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // Stamps the message with the generation current on arrival. If it arrives at 3 and a new
  // document commits, the count is 4 and evaluate_in_page drops an answer carrying 3.
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const GCharPtr json(jsc_value_to_json(webkit_javascript_result_get_js_value(result), 0));
    const char* uri = webkit_web_view_get_uri(self->view);
    // A value with no JSON form, such as undefined, gives a null pointer and is passed on as the
    // text "null", which parse_page_call rejects as not an object.
    self->config.on_message(PageMessage{self->config.window.label, uri != nullptr ? uri : "",
                                        json ? json.get() : "null", self->generation});
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Commit is the moment the new document replaces the old one; until then the old page can
    // still receive its answers.
    if (event == WEBKIT_LOAD_COMMITTED) ++self->generation;
    // Later loads finish too, so the flag keeps on_started to a single call.
    if (event == WEBKIT_LOAD_FINISHED && !self->started) {
      self->started = true;
      if (self->config.on_started) self->config.on_started();
    }
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Once a first load has finished, the end of the web process is no longer a startup failure
    // and is not handled here.
    if (self->started) return;
    self->startup_error = reason == WEBKIT_WEB_PROCESS_CRASHED ? "el motor web se cerró al iniciar"
                                                               : "el motor web se quedó sin memoria al iniciar";
    if (self->running) gtk_main_quit();
  }

  // Navigations and new windows: the interface's own addresses load here, web, telephone and
  // e-mail addresses go to the system, the rest nowhere. Responses are left to the engine.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // FALSE passes the decision on to the engine's default handling.
      return FALSE;
    }
    const char* uri = request_uri(
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
    const auto target = navigation_target(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
    if (target == NavigationTarget::kWindow) {
      webkit_policy_decision_use(decision);
    } else {
      follow(uri, target);
      webkit_policy_decision_ignore(decision);
    }
    // TRUE claims the decision, which is why each branch above must settle it with use or ignore.
    return TRUE;
  }

  // window.open: no second window is ever made; the address goes where a new window's would.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
    const char* uri = request_uri(action);
    follow(uri, navigation_target(uri, true));
    // Null tells the engine that no view was made for the request.
    return nullptr;
  }

  // The page (or a WebDriver session) asked to close: the window goes, and with it the program.
  static void on_close_request(WebKitWebView*, gpointer data) {
    // Destroying the window leads to on_destroy, which ends the loop. The check covers a close
    // request that comes after the window is gone.
    auto* self = static_cast<Impl*>(data);
    if (self->window != nullptr) gtk_widget_destroy(self->window);
  }

  // The widgets are going away, so the pointers are cleared; evaluate_in_page, open_path and
  // present test them and do nothing from here on. When ~Impl destroys the window no loop is
  // running, and quit is skipped.
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->window = nullptr;
    self->view = nullptr;
    if (self->running) gtk_main_quit();
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    // A WebDriver session drives the one window there is; it never opens others.
    auto* self = static_cast<Impl*>(data);
    // The view is handed out once; a second request, or one after the window closed, gets null.
    if (self->handed_to_automation || self->view == nullptr) return nullptr;
    self->handed_to_automation = true;
    return self->view;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(self->config.identity.product_name).c_str());
    // If the version cannot be parsed, the session still gets the product name, just without a
    // version.
    if (const auto version = parse_version(self->config.identity.version)) {
      webkit_application_info_set_version(info, static_cast<guint64>(version->major),
                                          static_cast<guint64>(version->minor), static_cast<guint64>(version->patch));
    }
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  }

  void set_icons() {
    GList* icons = nullptr;
    for (const auto& file : config.icons.files()) {
      const std::string png = decompress(file);
      const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
      // An icon that cannot be decoded is left out, and the remaining sizes are still used.
      if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) ||
          !gdk_pixbuf_loader_close(loader.get(), nullptr)) {
        continue;
      }
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
        // The pixbuf belongs to the loader, which goes at the end of this pass, so the list takes
        // its own reference.
        icons = g_list_append(icons, g_object_ref(pixbuf));
      }
    }
    gtk_window_set_default_icon_list(icons);
    gtk_window_set_icon_list(GTK_WINDOW(window), icons);
    // GTK keeps its own references to the icons, so the list and the ones taken above can go.
    g_list_free_full(icons, g_object_unref);
  }
};

// Builds everything in dependency order: GTK, data folder, web context, scheme, bridge, view,
// window. Handlers are connected before the load at the end, so they see the first document from
// its start. If it throws, impl_ is already complete and its destructor releases what was created.
Platform::Platform(PlatformConfig config, int& argc, char**& argv) : impl_(std::make_unique<Impl>()) {
  Impl& self = *impl_;
  self.config = std::move(config);
  const std::string app_id(self.config.identity.app_id);
  // Comes before GTK starts, because GTK derives the window class from the program name.
  g_set_prgname(app_id.c_str());
  g_set_application_name(std::string(self.config.identity.product_name).c_str());
  // gtk_init would end the process when there is no display; the _check form returns false, so the
  // caller gets an exception.
  if (!gtk_init_check(&argc, &argv)) throw StartupError("no se pudo abrir la pantalla");

  // The profile (and with it the interface's local store) lives in the user's data folder under
  // the application identifier, so it survives updates and restarts.
  const std::string data_dir = profile_folder(g_get_user_data_dir(), app_id);
  const std::string cache_dir = profile_folder(g_get_user_cache_dir(), app_id);
  // The engine would carry on without it and quietly lose the interface's local store.
  if (g_mkdir_with_parents(data_dir.c_str(), 0700) != 0) {
    throw StartupError("no se pudo crear la carpeta de datos " + data_dir);
  }
  const GObjectPtr<WebKitWebsiteDataManager> data(
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                               data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr)));
  self.context = webkit_web_context_new_with_website_data_manager(data.get());
  if (self.context == nullptr) throw StartupError("no se pudo crear el motor web");

  const std::string scheme(kPageScheme);
  // Has to be registered before the first load, whose address uses this scheme. No destroy
  // function is given, because the registration does not own Impl.
  webkit_web_context_register_uri_scheme(self.context, scheme.c_str(), &Impl::serve, &self, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(self.context);
  // Secure so the page gets the APIs of a secure context; CORS-enabled so module scripts load.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (self.config.automation) {
    webkit_web_context_set_automation_allowed(self.context, TRUE);
    g_signal_connect(self.context, "automation-started", G_CALLBACK(&Impl::on_automation_started), &self);
  }

  self.content = webkit_user_content_manager_new();
  const std::string allow = std::string(kPageOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  // Top frame only, so embedded frames get no bridge; at document start, so it runs ahead of the
  // page's scripts.
  WebKitUserScript* bridge =
      webkit_user_script_new(self.config.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(self.content, bridge);
  webkit_user_script_unref(bridge);
  // The name must be the same in three places: here, in the signal detail below and in the
  // messageHandlers lookup of kBridgeScript.
  webkit_user_content_manager_register_script_message_handler(self.content, "tendalia");
  g_signal_connect(self.content, "script-message-received::tendalia", G_CALLBACK(&Impl::on_message), &self);

  // The context and the automation flag can be given only at construction, hence g_object_new with
  // properties. The new view has a floating reference, which gtk_container_add takes over below.
  self.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self.context, "user-content-manager",
                                           self.content, "is-controlled-by-automation",
                                           self.config.automation ? TRUE : FALSE, nullptr));
  g_signal_connect(self.view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &self);
  g_signal_connect(self.view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), &self);
  g_signal_connect(self.view, "close", G_CALLBACK(&Impl::on_close_request), &self);
  g_signal_connect(self.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &self);
  g_signal_connect(self.view, "create", G_CALLBACK(&Impl::on_create), &self);
  // Dropped files are not the page's business: without a drop target the drop simply ends.
  gtk_drag_dest_unset(GTK_WIDGET(self.view));

  self.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(self.window);
  gtk_window_set_title(window, self.config.window.title.c_str());
  gtk_window_set_default_size(window, self.config.window.width, self.config.window.height);
  GdkGeometry limits{};
  limits.min_width = self.config.window.min_width;
  limits.min_height = self.config.window.min_height;
  // The flag says which fields of limits count; the zeroed ones are ignored.
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  self.set_icons();
  gtk_container_add(GTK_CONTAINER(self.window), GTK_WIDGET(self.view));
  g_signal_connect(self.window, "destroy", G_CALLBACK(&Impl::on_destroy), &self);

  // The origin has no trailing slash, so start_path has to begin with one.
  const std::string start = std::string(kPageOrigin) + self.config.start_path;
  webkit_web_view_load_uri(self.view, start.c_str());
  gtk_widget_show_all(self.window);
  gtk_window_present(window);
}

// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
Platform::~Platform() = default;

void Platform::run() {
  impl_->running = true;
  gtk_main();
  impl_->running = false;
  // Thrown only after the loop has returned, outside the C callbacks, so it reaches the caller of
  // run() normally.
  if (!impl_->startup_error.empty()) throw StartupError(impl_->startup_error);
}

// Does nothing before run() or after it has returned. It leaves the window in place, to be
// destroyed with Impl.
void Platform::quit() {
  if (impl_->running) gtk_main_quit();
}

// The task is moved to the heap and attached to the main context that gtk_main serves. The last
// callback deletes it once GLib drops the source, whether or not it ever ran.
void Platform::post(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removes the source after one pass; otherwise the task would run again and again.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void Platform::evaluate_in_page(std::uint64_t generation, const std::string& script) {
  if (impl_->view == nullptr || generation != impl_->generation) return;
  // The null world name means the page's own script world, where the bridge defined its reply
  // functions. No callback is given, so neither the result nor a script error is reported.
  webkit_web_view_evaluate_javascript(impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Platform::open_path(const std::string& path) {
  // Without the leading slash the text would run on from the host name and form another address.
  // Emptiness is tested first because front() needs at least one character.
  if (impl_->view == nullptr || path.empty() || path.front() != '/') return;
  const std::string uri = std::string(kPageOrigin) + path;
  webkit_web_view_load_uri(impl_->view, uri.c_str());
}

void Platform::present() {
  if (impl_->window != nullptr) gtk_window_present(GTK_WINDOW(impl_->window));
}

// While the dialog is open, posted tasks and signals still run, so the window may have been closed
// or have loaded another document by the time this returns.
std::optional<std::filesystem::path> Platform::choose_save_path(const std::string& suggested_name) {
  // No title, parent, filters or folder of our own: the system's dialog as it comes.
  const GObjectPtr<GtkFileChooserNative> dialog(
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog.get()), suggested_name.c_str());
  // Choosing a file that exists asks before replacing it, as the Windows save dialog does.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog.get()), TRUE);
  // Closing the dialog counts as cancelling, since any response but accept ends here.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get())) != GTK_RESPONSE_ACCEPT) return std::nullopt;
  // Null when the chosen place has no local path, for example a remote location.
  const GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.get())));
  if (!path) return std::nullopt;
  return std::filesystem::path(path.get());
}

// Returns the error text to the caller, where follow only prints it.
std::optional<std::string> Platform::open_in_browser(const std::string& url) { return open_with_system(url); }

}  // namespace tendalia::host
