/* The baseline of the start-up and bridge benchmarks: the least a GTK 3 + WebKitGTK 4.1 window
 * with our shape needs (a custom scheme serving the page, a script message handler with reply
 * answering on the main thread at once). It reports when its page's text field is focused and
 * painted exactly as the program does (HALVORA_STARTUP_MARK), and with HALVORA_BRIDGE_BENCH it
 * times sequential calls through the reply handler the way the program's bridge bench does.
 * Built by bench/startup-bench.py with gcc and pkg-config; not part of the product. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "measurement.h"

static const char kPage[] =
    "<!doctype html><html lang=zh-CN><head><meta charset=utf-8><title>bare</title>"
    "<style>body{font-family:'Noto Sans CJK SC',sans-serif;background:#f2f3f5;display:flex;"
    "align-items:center;justify-content:center;height:100vh;margin:0}form{background:#fff;padding:32px;"
    "border-radius:8px;box-shadow:0 4px 16px rgba(0,0,0,.08)}input{display:block;margin:8px 0;padding:8px;"
    "width:260px}</style></head><body><form><h2>登录</h2><input id=u autofocus placeholder=用户名>"
    "<input type=password placeholder=密码><button type=button>登录</button></form></body></html>";

static void serve(WebKitURISchemeRequest* request, gpointer data) {
    (void)data;
    GInputStream* s = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, NULL);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, sizeof kPage - 1);
    webkit_uri_scheme_response_set_content_type(r, "text/html");
    webkit_uri_scheme_request_finish_with_response(request, r);
    g_object_unref(r);
    g_object_unref(s);
}

/* Answers at once, on the main thread, with an envelope like the program's. */
static gboolean on_call(WebKitUserContentManager* m, JSCValue* v, WebKitScriptMessageReply* reply, gpointer d) {
    (void)m;
    (void)d;
    hv_bench_arrived();
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(v), "{\"result\":{\"name\":\"bare\"}}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

static void on_mark(WebKitUserContentManager* m, WebKitJavascriptResult* v, gpointer d) {
    (void)m;
    (void)v;
    (void)d;
    static int printed = 0;
    if (printed++) return;
    fprintf(stderr, "startup-mark: %.1f ms since exec (sign-in screen ready)\n", hv_ms_since_exec());
    fflush(stderr);
}

static void on_bench(WebKitUserContentManager* m, WebKitJavascriptResult* v, gpointer d) {
    (void)m;
    (void)v;
    (void)d;
    hv_bench_report();
    gtk_main_quit();
}

static void add_script(WebKitUserContentManager* ucm, const char* source) {
    WebKitUserScript* s = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, NULL, NULL);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);

    WebKitWebContext* web = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web, "bare", serve, NULL, NULL);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(sec, "bare");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "bare");

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::bare", G_CALLBACK(on_call), NULL);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bare", NULL);
    const char* mark = getenv("HALVORA_STARTUP_MARK");
    if (mark && *mark && strcmp(mark, "0") != 0) {
        g_signal_connect(ucm, "script-message-received::halvoraStartup", G_CALLBACK(on_mark), NULL);
        webkit_user_content_manager_register_script_message_handler(ucm, "halvoraStartup");
        add_script(ucm, kStartupMarkScript);
    }
    const char* bench = getenv("HALVORA_BRIDGE_BENCH");
    if (bench && *bench && strcmp(bench, "0") != 0) {
        g_signal_connect(ucm, "script-message-received::halvoraBench", G_CALLBACK(on_bench), NULL);
        webkit_user_content_manager_register_script_message_handler(ucm, "halvoraBench");
        char* source = g_strdup_printf(
            "window.__hvCall = function () { return window.webkit.messageHandlers.bare.postMessage('GetAppInfo\\n[]')"
            ".then(function (r) { return JSON.parse(r).result; }); };\n%s",
            kBridgeBenchScript);
        add_script(ucm, source);
        g_free(source);
    }

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, NULL));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://app/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
