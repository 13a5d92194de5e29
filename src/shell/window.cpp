#include "shell/window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/attachment_files.h"
#include "bridge/registry.h"
#include "core/desktop_locale.h"
#include "shell/assets.h"
#include "shell/measurement.h"

namespace hv {

namespace {

constexpr const char* kScheme = "halvora";
constexpr const char* kStartUri = "halvora://app/index.html";

// Once the window is gone the main loop stops dispatching, so a worker still waiting on it (or
// arriving later) is answered with an error instead of blocking for ever.
std::mutex gMainMu;
std::condition_variable gMainCv;
bool gMainEnded = false;

void endMainThreadCalls() {
    {
        std::lock_guard lk(gMainMu);
        gMainEnded = true;
    }
    gMainCv.notify_all();
}

bool mainThreadEnded() {
    std::lock_guard lk(gMainMu);
    return gMainEnded;
}

// 立即重启: once the window is gone and the database closed, the program starts again.
std::atomic<bool> gRestartAsked{false};

// The program anew in this process: same id, arguments and environment, the standard streams
// kept. Every other descriptor closes on exec, so no file, socket or lock of this run is carried
// over. Answers only when that failed.
void startAgain(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // Kernels before 5.11: each open descriptor by hand.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const int fd = std::atoi(e.path().filename().c_str());
            if (fd > 2) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    ::execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "无法重新启动程序：%s\n", std::strerror(errno));
}

// Filled once, on the main thread, possibly long after the job ran (a dialog answers later).
template <class T>
class MainAnswer {
public:
    void set(T v) {
        {
            std::lock_guard lk(gMainMu);
            if (value) return;
            value = std::move(v);
        }
        gMainCv.notify_all();
    }

    std::optional<T> value;  // guarded by gMainMu
};

// Runs fn(answer) on the GTK main thread and waits until fn or a later callback sets the answer,
// or the window goes away (then ifEnded). REQUIRES: not called on the main thread.
template <class T, class F>
T onMainThread(F fn, T ifEnded) {
    struct Job {
        F fn;
        std::shared_ptr<MainAnswer<T>> answer;
    };
    auto answer = std::make_shared<MainAnswer<T>>();
    {
        std::lock_guard lk(gMainMu);
        if (gMainEnded) return ifEnded;
    }
    // Always queued: g_main_context_invoke would run fn right here whenever the loop is not running.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            auto* j = static_cast<Job*>(p);
            // The window may be destroyed already in this last turn of the loop.
            if (!mainThreadEnded()) j->fn(j->answer);
            return G_SOURCE_REMOVE;
        },
        new Job{std::move(fn), answer}, +[](gpointer p) { delete static_cast<Job*>(p); });
    std::unique_lock lk(gMainMu);
    gMainCv.wait(lk, [&] { return answer->value.has_value() || gMainEnded; });
    if (answer->value) return std::move(*answer->value);
    return ifEnded;
}

// GTK 3 matches filter patterns case-sensitively, so "*.jpg" would hide PHOTO.JPG: every ASCII
// letter outside a bracket expression becomes a class of both cases.
std::string caseInsensitivePattern(std::string_view p) {
    std::string out;
    bool inBracket = false;
    for (char c : p) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!inBracket && letter) {
            out += '[';
            out += static_cast<char>(c | 0x20);
            out += static_cast<char>(c & ~0x20);
            out += ']';
            continue;
        }
        if (c == '[') inBracket = true;
        else if (c == ']') inBracket = false;
        out += c;
    }
    return out;
}

std::string launchError(GError* err) {
    if (err && g_error_matches(err, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED)) return "无法打开：本机没有可以打开它的程序";
    return std::string("无法打开：") + (err ? err->message : "未知原因");
}

class GtkShell final : public ShellPort {
public:
    explicit GtkShell(GtkWindow* w) : window_(w) {}

    DialogAnswer showDialog(const DialogRequest& req) override {
        GtkWindow* parent = window_;
        using Answer = std::shared_ptr<MainAnswer<DialogAnswer>>;
        return onMainThread<DialogAnswer>([req, parent](Answer done) {
            bool save = req.kind == DialogRequest::Kind::Save;
            bool folder = req.kind == DialogRequest::Kind::Folder;
            GtkFileChooserNative* dlg = gtk_file_chooser_native_new(
                req.title.c_str(), parent,
                save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                         : GTK_FILE_CHOOSER_ACTION_OPEN,
                save ? "保存" : folder ? "选择" : "打开", "取消");
            if (!dlg) {
                done->set(Err("无法创建文件对话框"));
                return;
            }
            auto* chooser = GTK_FILE_CHOOSER(dlg);
            if (save) {
                gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
                if (!req.defaultName.empty()) gtk_file_chooser_set_current_name(chooser, req.defaultName.c_str());
            }
            if (!req.defaultDirectory.empty()) gtk_file_chooser_set_current_folder(chooser, req.defaultDirectory.c_str());
            for (const auto& f : req.filters) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, f.name.c_str());
                // "*.*" means every file, including names without a dot.
                for (const auto& p : f.patterns)
                    gtk_file_filter_add_pattern(filter, p == "*.*" ? "*" : caseInsensitivePattern(p).c_str());
                gtk_file_chooser_add_filter(chooser, filter);
            }
            g_signal_connect_data(
                dlg, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer p) {
                    auto& answer = *static_cast<Answer*>(p);
                    std::optional<std::string> path;
                    if (response == GTK_RESPONSE_ACCEPT) {
                        char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d));
                        if (name) path = std::string(name);
                        g_free(name);
                    }
                    answer->set(path);
                    g_object_unref(d);
                }),
                new Answer(std::move(done)), +[](gpointer p, GClosure*) { delete static_cast<Answer*>(p); },
                GConnectFlags{});
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dlg), TRUE);
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(dlg));
        }, Err("窗口已关闭"));
    }

    Result<void> openPath(const std::string& path) override {
        return onMainThread<Result<void>>([path](std::shared_ptr<MainAnswer<Result<void>>> done) {
            GError* err = nullptr;
            char* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
            if (!uri) {
                g_clear_error(&err);
                done->set(Err("无法打开：路径无效"));
                return;
            }
            gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &err);
            g_free(uri);
            if (!ok) {
                std::string m = launchError(err);
                g_clear_error(&err);
                done->set(Err(m));
                return;
            }
            done->set({});
        }, Err("窗口已关闭"));
    }

    // The system print dialog over the window, drawing the job's pages on A4 in points.
    Result<bool> printDocument(const PrintJob& job) override {
        GtkWindow* parent = window_;
        using Answer = std::shared_ptr<MainAnswer<Result<bool>>>;
        return onMainThread<Result<bool>>([job, parent](Answer done) {
            struct Run {
                PrintJob job;
                Answer done;
            };
            GtkPrintOperation* op = gtk_print_operation_new();
            GtkPageSetup* setup = gtk_page_setup_new();
            GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
            gtk_page_setup_set_paper_size(setup, a4);
            gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
            gtk_paper_size_free(a4);
            gtk_print_operation_set_default_page_setup(op, setup);
            g_object_unref(setup);
            gtk_print_operation_set_job_name(op, job.title.c_str());
            gtk_print_operation_set_n_pages(op, std::max(job.pageCount, 1));
            gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
            gtk_print_operation_set_use_full_page(op, TRUE);
            gtk_print_operation_set_allow_async(op, TRUE);
            auto* run = new Run{job, done};
            g_signal_connect(op, "draw-page", G_CALLBACK(+[](GtkPrintOperation*, GtkPrintContext* ctx, gint page, gpointer p) {
                auto* r = static_cast<Run*>(p);
                if (r->job.drawPage) r->job.drawPage(gtk_print_context_get_cairo_context(ctx), page);
            }), run);
            g_signal_connect_data(
                op, "done", G_CALLBACK(+[](GtkPrintOperation* o, GtkPrintOperationResult result, gpointer p) {
                    auto* r = static_cast<Run*>(p);
                    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
                        GError* err = nullptr;
                        gtk_print_operation_get_error(o, &err);
                        r->done->set(Err(err ? err->message : "未知原因"));
                        g_clear_error(&err);
                    } else {
                        r->done->set(result == GTK_PRINT_OPERATION_RESULT_APPLY);
                    }
                    g_object_unref(o);
                }),
                run, +[](gpointer p, GClosure*) { delete static_cast<Run*>(p); }, GConnectFlags{});
            GError* err = nullptr;
            const GtkPrintOperationResult r =
                gtk_print_operation_run(op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parent, &err);
            if (r == GTK_PRINT_OPERATION_RESULT_ERROR) {
                // "done" follows on its own only once the dialog ran; answer here as well (set once).
                done->set(Err(err ? err->message : "无法打开打印对话框"));
                g_clear_error(&err);
            }
        }, Err("窗口已关闭"));
    }

    bool restart() override {
        gRestartAsked.store(true);
        quit();
        return true;
    }

    void quit() override {
        GtkWindow* w = window_;
        g_idle_add(+[](gpointer p) -> gboolean {
            if (!mainThreadEnded()) gtk_window_close(GTK_WINDOW(p));
            return G_SOURCE_REMOVE;
        }, w);
    }

private:
    GtkWindow* window_;
};

struct Context {
    App* app;
    bool benchCalls = false;  // HALVORA_BRIDGE_BENCH: note each call's arrival
};

// The window icon is the embedded logo, so no icon theme needs to be installed.
void setWindowIcon(GtkWindow* w) {
    for (size_t i = 0; i < kEmbeddedFileCount; ++i) {
        std::string_view p = kEmbeddedFiles[i].path;
        if (!p.starts_with("assets/logo") || !p.ends_with(".png")) continue;
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kEmbeddedFiles[i].data),
                                          kEmbeddedFiles[i].size, nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
        if (ok) {
            if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(w, pb);
        }
        g_object_unref(loader);
        return;
    }
    gtk_window_set_icon_name(w, "halvora");
}

void finishNotFound(WebKitURISchemeRequest* request) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

// An attachment that could not be served: the load fails with the backend's Chinese reason.
void finishRefused(WebKitURISchemeRequest* request, const std::string& why) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.empty() ? "not found" : why.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
}

void finishWithFile(WebKitURISchemeRequest* request, ServedFile& file) {
    const gsize size = file.data.size();
    // The contents move into the stream, which frees them when WebKit is done reading.
    auto* text = new std::string(std::move(file.data));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), size, +[](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(resp, file.mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
}

// One attachment read: on a worker, since on a server it comes over the network and the
// window's main thread must not wait for it; the request is finished later on the main loop
// (WebKit allows that), with the file or the refusal.
struct AttachmentRead {
    WebKitURISchemeRequest* request;  // a reference of its own
    App* app;
    std::string path;
    Result<ServedFile> file = Err(std::string());
};

void readAttachmentOnWorker(gpointer data, gpointer) {
    auto* read = static_cast<AttachmentRead*>(data);
    read->app->waitStarted();
    read->file = read->app->ServeAttachment(read->path);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            auto* r = static_cast<AttachmentRead*>(p);
            if (!mainThreadEnded()) {
                if (r->file) finishWithFile(r->request, *r->file);
                else finishRefused(r->request, r->file.error());
            }
            g_object_unref(r->request);
            delete r;
            return G_SOURCE_REMOVE;
        },
        read, nullptr);
}

// Workers of their own, not GLib's shared task pool: reads waiting on a slow server must not
// hold up the toolkit's own background work (file dialogs). No limit, as for bridge calls;
// never freed (the process leaves with _exit).
GThreadPool* attachmentPool() {
    static GThreadPool* pool = g_thread_pool_new(readAttachmentOnWorker, nullptr, -1, FALSE, nullptr);
    return pool;
}

// An order's proof or photo, read from the attachments folder only, or on a server from the
// database (App::ServeAttachment refuses every address that would lead out of either).
void serveAttachment(WebKitURISchemeRequest* request, App* app, std::string_view path) {
    auto* read = new AttachmentRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), app, std::string(path)};
    g_thread_pool_push(attachmentPool(), read, nullptr);
}

void serveAsset(WebKitURISchemeRequest* request, gpointer appPtr) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && std::string_view(path).starts_with("/attachments/"))
        return serveAttachment(request, static_cast<App*>(appPtr), path);
    const EmbeddedFile* f = FindAsset(path ? path : "");
    if (!f) return finishNotFound(request);
    // The data is static: the stream reads it in place.
    GInputStream* stream = g_memory_input_stream_new_from_data(f->data, static_cast<gssize>(f->size), nullptr);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(f->size));
    std::string mime = f->mime;
    auto semi = mime.find(';');
    webkit_uri_scheme_response_set_content_type(resp, mime.substr(0, semi).c_str());
    webkit_uri_scheme_request_finish_with_response(request, resp);
    g_object_unref(resp);
    g_object_unref(stream);
}

struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
    std::string text;  // "Operation\nJSON arguments"
    std::string envelope;
};

// On a worker: runs the call, then hands the answer to the main loop, ahead of redraws and other
// idle work, so it reaches its promise in the next turn.
void serveCall(gpointer data, gpointer appPtr) {
    auto* pending = static_cast<PendingReply*>(data);
    auto* app = static_cast<App*>(appPtr);
    const std::string& text = pending->text;
    auto nl = text.find('\n');
    if (nl == std::string::npos) {
        pending->envelope = CallOutcome{false, nullptr, "无效的调用"}.envelopeText();
    } else {
        app->waitStarted();
        pending->envelope = AppRegistry().serve(*app, text.substr(0, nl), std::string_view(text).substr(nl + 1));
    }
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            auto* pr = static_cast<PendingReply*>(p);
            JSCValue* v = jsc_value_new_string(pr->ctx, pr->envelope.c_str());
            webkit_script_message_reply_return_value(pr->reply, v);
            g_object_unref(v);
            webkit_script_message_reply_unref(pr->reply);
            g_object_unref(pr->ctx);
            delete pr;
            return G_SOURCE_REMOVE;
        },
        pending, nullptr);
}

// GLib's shared workers: a call never waits behind another (with no limit, a new worker starts
// whenever none is free, say while one waits for a dialog or writes a long export), and a worker
// that has finished is kept for the next call instead of a new thread per call. Never freed: the
// process leaves with _exit while workers may still be finishing.
GThreadPool* callPool(App* app) {
    static GThreadPool* pool = g_thread_pool_new(serveCall, app, -1, FALSE, nullptr);
    return pool;
}

gboolean onBridgeMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* ctx = static_cast<Context*>(data);
    if (ctx->benchCalls) hv_bench_arrived();
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), raw ? raw : "", {}};
    g_free(raw);
    g_thread_pool_push(callPool(ctx->app), pending, nullptr);
    return TRUE;
}

// Only our own scheme may be shown: any other navigation is refused, so no outside page ever
// reaches the bridge.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* req = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(req);
        std::string u = uri ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || u.rfind(std::string(kScheme) + "://", 0) != 0) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v && std::string_view(v) != "0";
}

void onStartupMark(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    static bool printed = false;
    if (printed) return;
    printed = true;
    std::fprintf(stderr, "startup-mark: %.1f ms since exec (sign-in screen ready)\n", hv_ms_since_exec());
    std::fflush(stderr);
}

// The figures of the bridge bench, then the window closes.
void onBridgeBench(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer window) {
    hv_bench_report();
    gtk_window_close(GTK_WINDOW(window));
}

// HALVORA_UI_BENCH: the screen benchmark's page script talks to the window through this handler.
// "memory" answers "TREE WEB": the private memory in kilobytes of the window with its WebKit
// processes, and of the web process alone; "line
// TEXT" prints TEXT on stderr as "ui-bench: TEXT", and "done" closes the window.
gboolean onUiBench(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer window) {
    char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    const std::string text = raw ? raw : "";
    g_free(raw);
    JSCContext* js = jsc_value_get_context(value);
    JSCValue* answer = nullptr;
    if (text == "memory") {
        const std::string figures = std::to_string(hv_tree_private_kb(getpid(), nullptr)) + " " +
                                    std::to_string(hv_tree_private_kb(getpid(), "WebKitWebProces"));
        answer = jsc_value_new_string(js, figures.c_str());
    } else {
        if (text.starts_with("line ")) std::fprintf(stderr, "ui-bench: %s\n", text.c_str() + 5);
        std::fflush(stderr);
        answer = jsc_value_new_null(js);
    }
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    if (text == "done") gtk_window_close(GTK_WINDOW(window));
    return TRUE;
}

void addPageScript(WebKitUserContentManager* ucm, const std::string& source) {
    const char* allow[] = {"halvora://*/*", nullptr};
    WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
}

// Skia's GPU painting on a software GL (llvmpipe) compiles its shaders on the processor and
// keeps their buffers: there, painting on the processor starts sooner and takes less memory.
// GL can only be software when no render node exists, when Mesa is told so, or on an X display
// without DRI (Xvfb, VNC). A choice already made in the environment is kept.
bool softwareGlOnly(GdkDisplay* display) {
    if (envSet("LIBGL_ALWAYS_SOFTWARE")) return true;
    std::error_code ec;
    bool renderNode = false;
    for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
        renderNode = renderNode || e.path().filename().string().starts_with("renderD");
    if (!renderNode) return true;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) {
        Display* x = gdk_x11_display_get_xdisplay(display);
        int op, ev, err;
        if (!XQueryExtension(x, "DRI3", &op, &ev, &err) && !XQueryExtension(x, "DRI2", &op, &ev, &err)) return true;
    }
#endif
    return false;
}

void chooseRenderingMode() {
    if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return;
    if (softwareGlOnly(gdk_display_get_default())) setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace

int RunWindow(App& app, const WindowSettings& ws, int argc, char** argv) {
    // As started: GTK takes its own options out of argv.
    const std::vector<std::string> startedWith(argv, argv + argc);
    // Our own locale set-up in place of GTK's, so that a missing Chinese locale still gives
    // Chinese dialogs and no desktop convention changes how numbers are written.
    gtk_disable_setlocale();
    ApplyDesktopLocale();
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "无法打开窗口：没有可用的图形显示\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), ws.title);
    gtk_window_set_default_size(GTK_WINDOW(window), ws.width, ws.height);
    GdkGeometry hints{};
    hints.min_width = ws.minWidth;
    hints.min_height = ws.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    setWindowIcon(GTK_WINDOW(window));
    GdkRGBA bg{ws.bgRed, ws.bgGreen, ws.bgBlue, 1.0};
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: rgb(242,243,245); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    GtkShell shell(GTK_WINDOW(window));
    app.setShell(&shell);
    Context ctx{&app};

    // Read by the web process, which inherits the environment when the view starts it.
    chooseRenderingMode();
    WebKitWebContext* web = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(web, kScheme, serveAsset, &app, nullptr);
    // Dates, numbers and spelling follow Chinese whatever the desktop's own locale is.
    const char* languages[] = {"zh-CN", nullptr};
    webkit_web_context_set_preferred_languages(web, languages);
    WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(ucm, "script-message-with-reply-received::halvora", G_CALLBACK(onBridgeMessage), &ctx);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "halvora", nullptr)) {
        std::fprintf(stderr, "无法注册桥接接口\n");
        return 1;
    }
    std::string script = BridgeScript(
        AppRegistry(),
        "function (name, text) { return window.webkit.messageHandlers.halvora.postMessage(name + '\\n' + text); }");
    const char* allow[] = {"halvora://*/*", nullptr};
    WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    // Measurement only: reports when the sign-in screen is ready, times trivial bridge calls, or
    // runs the screen benchmark's page script (HALVORA_UI_BENCH names its file).
    if (envSet("HALVORA_STARTUP_MARK")) {
        g_signal_connect(ucm, "script-message-received::halvoraStartup", G_CALLBACK(onStartupMark), nullptr);
        webkit_user_content_manager_register_script_message_handler(ucm, "halvoraStartup");
        addPageScript(ucm, kStartupMarkScript);
    }
    if (envSet("HALVORA_BRIDGE_BENCH")) {
        ctx.benchCalls = true;
        g_signal_connect(ucm, "script-message-received::halvoraBench", G_CALLBACK(onBridgeBench), window);
        webkit_user_content_manager_register_script_message_handler(ucm, "halvoraBench");
        addPageScript(ucm, std::string("window.__hvCall = function () { return window.halvora.App.GetAppInfo(); };\n") +
                               kBridgeBenchScript);
    }

    if (const char* benchScript = std::getenv("HALVORA_UI_BENCH"); benchScript && *benchScript) {
        gchar* source = nullptr;
        if (g_file_get_contents(benchScript, &source, nullptr, nullptr)) {
            g_signal_connect(ucm, "script-message-with-reply-received::halvoraUi", G_CALLBACK(onUiBench), window);
            webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "halvoraUi", nullptr);
            addPageScript(ucm, source);
            g_free(source);
        } else {
            std::fprintf(stderr, "ui-bench: cannot read %s\n", benchScript);
        }
    }

    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", ucm, nullptr));
    if (!view) {
        std::fprintf(stderr, "无法创建网页视图\n");
        return 1;
    }
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &bg);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    // No context menu of the browser: this is an application window.
    g_signal_connect(view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                          WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                         endMainThreadCalls();
                         gtk_main_quit();
                     }),
                     nullptr);

    std::thread starter([&app] {
        app.startup();
        app.autoBackupAtStart();
    });
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kStartUri);
    gtk_widget_show_all(window);
    gtk_main();

    starter.join();
    app.setShell(nullptr);
    app.autoBackupAtClose();
    app.shutdown();
    if (gRestartAsked.load()) {
        startAgain(startedWith);
        return 1;
    }
    return 0;
}

}  // namespace hv
