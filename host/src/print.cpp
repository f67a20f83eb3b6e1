// Printing the open book. The print system is handed the PDF itself (a GtkPrintJob whose
// source is a file descriptor), so it draws the pages natively and nothing is rasterised by
// the web view. Every page printed: the book as it is. Some of them (a range, the current
// page): those pages cut out into a PDF of their own first, because not every print backend
// honours a range for a PDF it is handed (printing to a file copies it whole).
//
// The book is outside input, so the host never reads it with the PDF library itself:
// `velleaf-render`, the contained renderer, says how many pages it has and whether its
// permissions allow printing, and draws the cut (print_pages.h). The book printed is the one
// the host watches for the page, a file the user opened; the page only asks for a print.

#include "print_pages.h"
#include "shell.h"
#include "utf8.h"

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace velleaf {
namespace {

/// One print, from the ask to the job sent; one at a time.
struct PrintRun {
    std::function<void(std::string)> done;
    std::string title;
    int current_page = 1;
    int book_fd = -1;
    int cut_fd = -1;
    std::uint32_t pages = 0;
    std::size_t printing = 0;
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* page_setup = nullptr;
    GtkPrinter* printer = nullptr;
    GtkPrintJob* job = nullptr;
};

PrintRun*& current() {
    static PrintRun* run = nullptr;
    return run;
}

/// What the last print dialog was answered with, offered again by the next one.
struct Remembered {
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* page_setup = nullptr;
};

Remembered& remembered() {
    static Remembered instance;
    return instance;
}

/// Ends the print with `outcome` for the page: "printed" (with the number of pages sent),
/// "cancelled", "busy", "no-book", "locked", "not-allowed", "no-printer", "no-pages" or
/// "failed" (with an English `detail` for the console).
void finish(PrintRun* run, const char* outcome, const std::string& detail = {}) {
    nlohmann::json reply = {{"outcome", outcome}};
    if (run->printing) {
        reply["pages"] = run->printing;
    }
    if (!detail.empty()) {
        reply["detail"] = to_utf8_lossy(detail);
    }
    run->done(reply_value(reply));
    for (int fd : {run->book_fd, run->cut_fd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    g_clear_object(&run->settings);
    g_clear_object(&run->page_setup);
    g_clear_object(&run->printer);
    g_clear_object(&run->job);
    if (current() == run) {
        current() = nullptr;
    }
    delete run;
}

void fail(PrintRun* run, const std::string& detail) {
    run->printing = 0;
    finish(run, "failed", detail);
}

using RendererDone = void (*)(PrintRun* run, std::optional<PrintReply> reply);

struct RendererCall {
    PrintRun* run;
    RendererDone then;
};

void on_renderer_ended(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RendererCall> call(static_cast<RendererCall*>(data));
    GSubprocess* renderer = G_SUBPROCESS(source);
    g_autoptr(GBytes) out = nullptr;
    g_autoptr(GError) error = nullptr;
    std::optional<PrintReply> reply;
    if (g_subprocess_communicate_finish(renderer, result, &out, nullptr, &error) &&
        g_subprocess_get_successful(renderer) && out) {
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(out, &size));
        reply = decode_print_reply(std::string_view(bytes ? bytes : "", size));
    }
    g_object_unref(renderer);
    call->then(call->run, reply);
}

/// Runs the renderer with `args` on the book (and the cut's descriptor, when there is one);
/// `then` gets its checked answer, nullopt when it gave none that could be read.
void run_renderer(PrintRun* run, std::vector<std::string> args, RendererDone then) {
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                      G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    g_subprocess_launcher_take_fd(launcher, fcntl(run->book_fd, F_DUPFD_CLOEXEC, 3), 3);
    if (run->cut_fd >= 0) {
        g_subprocess_launcher_take_fd(launcher, fcntl(run->cut_fd, F_DUPFD_CLOEXEC, 3), 4);
    }
    g_subprocess_launcher_set_cwd(launcher, "/");
    const std::string program = renderer_path();
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    g_autoptr(GError) error = nullptr;
    GSubprocess* renderer = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
    if (!renderer) {
        fail(run, "the renderer did not start: " + std::string(error->message));
        return;
    }
    g_subprocess_communicate_async(renderer, nullptr, nullptr, on_renderer_ended,
                                   new RendererCall{run, then});
}

void on_job_sent(GtkPrintJob*, gpointer data, const GError* error) {
    auto* run = static_cast<PrintRun*>(data);
    if (error) {
        fail(run, "the print job failed: " + std::string(error->message));
    } else {
        finish(run, "printed");
    }
}

/// Hands the PDF on `fd` to the printer chosen: it prints all of it.
void send_job(PrintRun* run, int fd) {
    lseek(fd, 0, SEEK_SET);
    // The pages chosen are the whole of what is sent; the backend must not pick among them.
    gtk_print_settings_set_print_pages(run->settings, GTK_PRINT_PAGES_ALL);
    gtk_print_settings_unset(run->settings, GTK_PRINT_SETTINGS_PAGE_RANGES);
    run->job = gtk_print_job_new(run->title.c_str(), run->printer, run->settings, run->page_setup);
    g_autoptr(GError) error = nullptr;
    if (!gtk_print_job_set_source_fd(run->job, fd, &error)) {
        fail(run, "the print job took no document: " + std::string(error->message));
        return;
    }
    gtk_print_job_send(run->job, on_job_sent, run, nullptr);
}

void on_cut(PrintRun* run, std::optional<PrintReply> reply) {
    if (!reply || reply->kind != PrintReply::Kind::Done || reply->pages != run->printing) {
        fail(run, "the pages to print could not be drawn");
        return;
    }
    send_job(run, run->cut_fd);
}

/// The pages the settings choose, in a book of `pages` pages whose current page is `current`.
std::vector<int> chosen_pages(GtkPrintSettings* settings, int pages, int current) {
    switch (gtk_print_settings_get_print_pages(settings)) {
    case GTK_PRINT_PAGES_CURRENT:
        return pages_in_spans({{current - 1, current - 1}}, pages);
    case GTK_PRINT_PAGES_RANGES: {
        int count = 0;
        GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
        std::vector<PageSpan> spans;
        for (int i = 0; i < count; ++i) {
            spans.push_back({ranges[i].start, ranges[i].end});
        }
        g_free(ranges);
        return pages_in_spans(spans, pages);
    }
    default:
        return pages_in_spans({{0, -1}}, pages);
    }
}

/// The print dialog (or the test's settings) has chosen a printer and pages: print them.
void print_chosen(PrintRun* run) {
    if (!run->printer) {
        finish(run, "no-printer");
        return;
    }
    if (!gtk_printer_accepts_pdf(run->printer)) {
        fail(run, "the printer chosen does not take PDF documents");
        return;
    }
    const auto pages = chosen_pages(run->settings, int(run->pages), run->current_page);
    if (pages.empty()) {
        finish(run, "no-pages");
        return;
    }
    run->printing = pages.size();
    if (is_whole_book(pages, int(run->pages))) {
        send_job(run, run->book_fd);
        return;
    }
    run->cut_fd = memfd_create("velleaf-print", MFD_CLOEXEC);
    if (run->cut_fd < 0) {
        fail(run, "no room for the pages to print");
        return;
    }
    run_renderer(run, {"--print-pages", page_list_text(pages)}, on_cut);
}

void remember(GtkPrintSettings* settings, GtkPageSetup* page_setup) {
    Remembered& r = remembered();
    g_set_object(&r.settings, settings);
    g_set_object(&r.page_setup, page_setup);
}

void on_dialog_response(GtkDialog* dialog, int response, gpointer data) {
    auto* run = static_cast<PrintRun*>(data);
    auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    if (response == GTK_RESPONSE_OK) {
        run->settings = gtk_print_unix_dialog_get_settings(print_dialog);
        run->page_setup = GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(print_dialog)));
        if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(print_dialog)) {
            run->printer = GTK_PRINTER(g_object_ref(printer));
        }
        remember(run->settings, run->page_setup);
    }
    gtk_window_destroy(GTK_WINDOW(dialog));
    if (response == GTK_RESPONSE_OK) {
        print_chosen(run);
    } else {
        finish(run, "cancelled");
    }
}

void show_dialog(PrintRun* run) {
    g_autofree char* title = g_strdup_printf("打印（共 %u 页）", run->pages);
    GtkWidget* dialog = gtk_print_unix_dialog_new(title, shell().window);
    auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    const Remembered& r = remembered();
    if (r.settings) {
        // The printer and its options carry over; which pages, never.
        g_autoptr(GtkPrintSettings) settings = gtk_print_settings_copy(r.settings);
        gtk_print_settings_set_print_pages(settings, GTK_PRINT_PAGES_ALL);
        gtk_print_unix_dialog_set_settings(print_dialog, settings);
    }
    if (r.page_setup) {
        gtk_print_unix_dialog_set_page_setup(print_dialog, r.page_setup);
    }
    gtk_print_unix_dialog_set_current_page(print_dialog, run->current_page - 1);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run);
    gtk_window_present(GTK_WINDOW(dialog));
}

gboolean on_printer_listed(GtkPrinter* printer, gpointer data) {
    auto* run = static_cast<PrintRun*>(data);
    const char* wanted = gtk_print_settings_get_printer(run->settings);
    if (!run->printer && wanted && g_strcmp0(gtk_printer_get_name(printer), wanted) == 0) {
        run->printer = GTK_PRINTER(g_object_ref(printer));
    }
    return FALSE;
}

void on_printers_listed(gpointer data) {
    print_chosen(static_cast<PrintRun*>(data));
}

void on_info(PrintRun* run, std::optional<PrintReply> reply) {
    if (!reply || reply->kind == PrintReply::Kind::Done) {
        fail(run, "the book could not be read for printing");
    } else if (reply->kind == PrintReply::Kind::Locked) {
        finish(run, "locked");
    } else if (reply->kind == PrintReply::Kind::Failed) {
        fail(run, "the book could not be opened for printing");
    } else if (!reply->may_print) {
        finish(run, "not-allowed");
    } else {
        run->pages = reply->pages;
        run->current_page = std::min(run->current_page, int(reply->pages));
        if (GtkPrintSettings* preset = test_print_settings()) {
            run->settings = preset;
            run->page_setup = gtk_page_setup_new();
            gtk_enumerate_printers(on_printer_listed, run, on_printers_listed, FALSE);
        } else {
            show_dialog(run);
        }
    }
}

} // namespace

void print_book(Shell&, int page, std::function<void(std::string reply)> done) {
    auto* run = new PrintRun;
    run->done = std::move(done);
    run->current_page = page;
    if (current()) {
        finish(run, "busy");
        return;
    }
    const std::string& path = watched_file();
    if (path.empty()) {
        finish(run, "no-book");
        return;
    }
    run->book_fd = open_regular_file(unescape_non_utf8(path));
    if (run->book_fd < 0) {
        fail(run, "the book is no longer there to print");
        return;
    }
    run->title = to_utf8_lossy(unescape_non_utf8(path.substr(path.find_last_of('/') + 1)));
    current() = run;
    run_renderer(run, {"--print-info"}, on_info);
}

} // namespace velleaf
