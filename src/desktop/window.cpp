#include "desktop/window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "desktop/gtk_thread.h"
#include "platform/open_url.h"
#include "platform/platform.h"
#include "shell/assets.h"
#include "shell/wire.h"

namespace brimlock {

namespace {

constexpr const char* kOrigin = "brimlock://app/";

// The page's background (--bg of the front end's styles, #0d0f14).
struct Colour {
  double red, green, blue;
};
constexpr Colour kBackground{0x0d / 255.0, 0x0f / 255.0, 0x14 / 255.0};
constexpr const char* kWindowCss = "window#main { background-color: #0d0f14; }";

// Page-side half of the bridge, injected before any page script runs. Calls travel as one JSON
// text through the script message handler and settle with its reply; events arrive through
// __BRIMLOCK_DISPATCH__, which only the back end calls.
constexpr const char* kBridgeScript = R"JS((() => {
  const receivers = [];
  Object.defineProperty(window, '__BRIMLOCK_DISPATCH__', {
    value: (event, payload) => {
      for (const r of receivers) {
        try { r(event, payload); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, '__BRIMLOCK__', {
    value: Object.freeze({
      invoke(command, argsJson) {
        return window.webkit.messageHandlers.brimlock
          .postMessage(JSON.stringify({ command, args: argsJson }))
          .catch((e) => { throw (e && e.message !== undefined) ? e.message : String(e); });
      },
      listen(handler) { receivers.push(handler); },
    }),
  });
})();)JS";

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = find_asset(path);
  if (!asset) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The table lives for the whole process, so the stream can point at it without a copy.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->data.data(), static_cast<gssize>(asset->data.size()), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->data.size()));
  const std::string type(asset->content_type.substr(0, asset->content_type.find(';')));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'");
  soup_message_headers_append(headers, "Content-Type", std::string(asset->content_type).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

struct MainWindow::Impl {
  Dispatcher& dispatcher;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  bool inspector_open = false;
  // Cleared on destruction so that events still queued for the GTK thread are dropped.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);

  explicit Impl(Dispatcher& d) : dispatcher(d) {}

  bool page_is_ours() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri && std::string_view(uri).starts_with(kOrigin);
  }

  // A call from the page. Always answered: result, the command's error, or the refusal.
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    webkit_script_message_reply_ref(reply);
    auto answer_error = [reply](const std::string& text) {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
      webkit_script_message_reply_unref(reply);
    };
    if (!page_is_ours()) return answer_error("Calls are only accepted from Brimlock's own pages");
    std::string command;
    Json args = Json::object();
    try {
      // Owned here so that a parse failure cannot leak it.
      const std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
      const Json message = Json::parse(text ? text.get() : "");
      command = message.at("command").get<std::string>();
      const auto& raw = message.at("args");
      args = raw.is_string() ? Json::parse(raw.get<std::string>()) : raw;
    } catch (const std::exception& e) {
      return answer_error(std::string("Malformed call: ") + e.what());
    }
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    dispatcher.call(command, args, [reply, js, alive = alive](Reply r) {
      run_on_gtk_thread([reply, js, alive, r = std::move(r)]() {
        if (r) {
          JSCValue* result = jsc_value_new_from_json(js, dump_json(*r).c_str());
          webkit_script_message_reply_return_value(reply, result);
          g_object_unref(result);
        } else {
          webkit_script_message_reply_return_error_message(reply, r.error().message.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
  }

  // Navigation stays inside our own pages; links elsewhere open in the default browser.
  gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && std::string_view(uri).starts_with(kOrigin) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      return FALSE;
    }
    // Only web and mail links leave the app; anything else a page asks for is dropped.
    if (uri && is_web_link(uri)) platform().open_url(uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
};

MainWindow::MainWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MainWindow::~MainWindow() {
  if (impl_) impl_->alive->store(false);
}

Result<std::unique_ptr<MainWindow>> MainWindow::create(Dispatcher& dispatcher) {
  auto impl = std::make_unique<Impl>(dispatcher);
  Impl* self = impl.get();

  // Nothing of the web engine's (caches, storage) is written under the user's home.
  self->context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(self->context, "brimlock", serve_asset, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(self->context), "brimlock");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connect before registering the handler, or the first message can be missed.
  g_signal_connect(content, "script-message-with-reply-received::brimlock",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     static_cast<Impl*>(data)->on_message(value, reply);
                     return TRUE;
                   }),
                   self);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, "brimlock", nullptr)) {
    return fail("could not register the page bridge");
  }
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  self->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(self->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer data) -> gboolean {
                     return static_cast<Impl*>(data)->on_decide_policy(d, t);
                   }),
                   self);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(self->view);
  g_signal_connect(inspector, "closed", G_CALLBACK(+[](WebKitWebInspector*, gpointer data) {
                     static_cast<Impl*>(data)->inspector_open = false;
                   }),
                   self);

  // The app's own dark colour from the first frame: the window and the view would otherwise
  // show the theme's light grey until the page has loaded and drawn.
  const GdkRGBA dark{kBackground.red, kBackground.green, kBackground.blue, 1.0};
  webkit_web_view_set_background_color(self->view, &dark);
  self->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(self->window, "main");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(self->window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_window_set_title(GTK_WINDOW(self->window), "Brimlock");
  gtk_window_set_default_size(GTK_WINDOW(self->window), 1200, 800);
  GdkGeometry hints{};
  hints.min_width = 800;
  hints.min_height = 600;
  gtk_window_set_geometry_hints(GTK_WINDOW(self->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  // Closing the only window ends the app, as a desktop user expects.
  g_signal_connect(self->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);

  webkit_web_view_load_uri(self->view, "brimlock://app/index.html");
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(impl)));
}

void MainWindow::show_and_focus() {
  gtk_widget_show_all(impl_->window);
  gtk_window_present(GTK_WINDOW(impl_->window));
}

GtkWindow* MainWindow::toplevel() const { return GTK_WINDOW(impl_->window); }

void MainWindow::toggle_inspector() {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(impl_->view);
  if (impl_->inspector_open) {
    webkit_web_inspector_close(inspector);
    impl_->inspector_open = false;
  } else {
    webkit_web_inspector_show(inspector);
    impl_->inspector_open = true;
  }
}

void MainWindow::post_event(std::string_view name, const Json& payload) {
  // Spliced into script text only through the JSON serialiser, never as raw strings.
  std::string script = "window.__BRIMLOCK_DISPATCH__ && window.__BRIMLOCK_DISPATCH__(" + dump_json(Json(std::string(name))) +
                       ", " + dump_json(payload) + ");";
  run_on_gtk_thread([impl = impl_.get(), alive = impl_->alive, script = std::move(script)] {
    if (!alive->load()) return;
    webkit_web_view_evaluate_javascript(impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        "brimlock://bridge", nullptr, nullptr, nullptr);
  });
}

}  // namespace brimlock
