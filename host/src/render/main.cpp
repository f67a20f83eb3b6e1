// velleaf-render: draws one page of a PDF for the reader's first view, in a process of its
// own. It is handed the book as an open, read-only descriptor (3) and nothing else of the
// reader's; it reads its requests on standard input and answers on standard output
// (first_view.h). For printing it tells whether the book may be printed, or draws the pages
// to be printed into a PDF on a descriptor (4) it is handed for that (print_pages.h). A PDF is outside input and the PDF library is large, so before it reads a
// byte of the book the process gives up what it does not need: it may not grow past a modest
// address space or use much processor time, and a seccomp filter forbids sockets, running programs, tracing
// others, and creating or changing any file.

#include "first_view.h"
#include "page_like_text.h"
#include "print_pages.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <poppler.h>
#include <seccomp.h>
#include <string>
#include <string_view>
#include <vector>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using namespace velleaf;

constexpr int kBookFd = 3;
// Drawing a page takes this process a few hundred milliseconds of processor time; one that
// needs more is not worth it, and would take that time from the reader starting beside it.
// Counted in processor time, not on the clock, so that a machine busy with other work still
// gets its picture.
constexpr long kCpuLimitUs = 1'500'000;
// Enough for a large page at a large size; a bomb of an image fails here instead of
// taking the machine's memory.
constexpr rlim_t kAddressSpace = 1536ull << 20;
// The last resort, should the process have turned off its own limit.
constexpr rlim_t kCpuSeconds = 3;
// Drawing the pages to be printed takes longer: a long run of pages is a few seconds of work.
constexpr rlim_t kPrintCpuSeconds = 120;
constexpr int kPrintFd = 4;
// The printed pages' PDF, written to the descriptor the reader hands over, may not outgrow this.
constexpr rlim_t kPrintFileSize = 2048ull << 20;

bool limit(int resource, rlim_t value) {
    const rlimit r{value, value};
    return setrlimit(resource, &r) == 0;
}

/// The filter: everything the drawing needs stays allowed; what could reach beyond the
/// process is refused (or ends it, for what no drawing ever does).
bool confine() {
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (!ctx) {
        return false;
    }
    int rc = 0;
    const auto kill = [&](int call) {
        rc |= seccomp_rule_add(ctx, SCMP_ACT_KILL_PROCESS, call, 0);
    };
    const auto refuse = [&](int call) {
        rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), call, 0);
    };
    for (int call : {SCMP_SYS(socket), SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),
                     SCMP_SYS(listen), SCMP_SYS(accept), SCMP_SYS(accept4), SCMP_SYS(execve),
                     SCMP_SYS(execveat), SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv),
                     SCMP_SYS(process_vm_writev), SCMP_SYS(pidfd_open), SCMP_SYS(pidfd_getfd)}) {
        kill(call);
    }
    // Nothing is created, written, moved, linked or removed (fontconfig may try to write its
    // cache, and simply does without).
    for (int call : {SCMP_SYS(creat), SCMP_SYS(truncate), SCMP_SYS(ftruncate), SCMP_SYS(unlink),
                     SCMP_SYS(unlinkat), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
                     SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir), SCMP_SYS(link),
                     SCMP_SYS(linkat), SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(chmod),
                     SCMP_SYS(fchmod), SCMP_SYS(fchmodat), SCMP_SYS(chown), SCMP_SYS(fchown),
                     SCMP_SYS(fchownat), SCMP_SYS(lchown), SCMP_SYS(utimensat), SCMP_SYS(utimes),
                     SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(setxattr), SCMP_SYS(fsetxattr),
                     SCMP_SYS(lsetxattr), SCMP_SYS(removexattr), SCMP_SYS(fremovexattr),
                     SCMP_SYS(lremovexattr), SCMP_SYS(tkill), SCMP_SYS(setrlimit),
                     SCMP_SYS(prlimit64), SCMP_SYS(memfd_create)}) {
        refuse(call);
    }
    // openat2's flags lie behind a pointer the filter cannot read: libc then uses openat.
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0);
    // Opening for anything but reading, or creating or truncating on the way.
    for (const scmp_datum_t flag : {scmp_datum_t(O_WRONLY), scmp_datum_t(O_RDWR),
                                    scmp_datum_t(O_CREAT), scmp_datum_t(O_TRUNC),
                                    scmp_datum_t(O_APPEND)}) {
        rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(open), 1,
                               SCMP_A1(SCMP_CMP_MASKED_EQ, flag, flag));
        rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(openat), 1,
                               SCMP_A2(SCMP_CMP_MASKED_EQ, flag, flag));
    }
    // Signals only to itself (an abort).
    const auto self = static_cast<scmp_datum_t>(getpid());
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(kill), 1,
                           SCMP_A0(SCMP_CMP_NE, self));
    rc |= seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(tgkill), 1,
                           SCMP_A0(SCMP_CMP_NE, self));
    rc |= seccomp_attr_set(ctx, SCMP_FLTATR_CTL_NNP, 1);
    rc |= seccomp_load(ctx);
    seccomp_release(ctx);
    return rc == 0;
}

// A font a book names without embedding it is drawn by the page with the face its PDF library
// picks for that name. For the Chinese, Japanese and Korean standard fonts fontconfig would
// choose otherwise (a sans-serif for a Song face), and the letters would change under the
// reader's eyes when the page takes over; these rules prefer the faces the page prefers, in
// its order. (Poppler asks for the name up to its first hyphen: "STSong" for STSong-Light.)
constexpr char kPageFaces[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match><test name="family"><string>STSong</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Serif SC</string><string>Noto Serif CJK SC</string><string>AR PL UMing CN</string></edit></match>
  <match><test name="family"><string>STSongStd</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Serif SC</string><string>Noto Serif CJK SC</string><string>AR PL UMing CN</string></edit></match>
  <match><test name="family"><string>AdobeSongStd</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Serif SC</string><string>Noto Serif CJK SC</string><string>AR PL UMing CN</string></edit></match>
  <match><test name="family"><string>STHeiti</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Sans SC</string><string>Noto Sans CJK SC</string><string>WenQuanYi Zen Hei</string></edit></match>
  <match><test name="family"><string>MSung</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Serif TC</string><string>Noto Serif CJK TC</string><string>AR PL UMing TW</string></edit></match>
  <match><test name="family"><string>MHei</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Sans TC</string><string>Noto Sans CJK TC</string></edit></match>
  <match><test name="family"><string>HeiseiMin</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Serif JP</string><string>Noto Serif CJK JP</string><string>IPAexMincho</string><string>IPAMincho</string><string>Takao Mincho</string></edit></match>
  <match><test name="family"><string>KozMinPr6N</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Serif JP</string><string>Noto Serif CJK JP</string><string>IPAexMincho</string><string>IPAMincho</string><string>Takao Mincho</string></edit></match>
  <match><test name="family"><string>HeiseiKakuGo</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Sans JP</string><string>Noto Sans CJK JP</string><string>IPAexGothic</string><string>IPAGothic</string><string>Takao Gothic</string></edit></match>
  <match><test name="family"><string>KozGoPr6N</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Sans JP</string><string>Noto Sans CJK JP</string><string>IPAexGothic</string><string>IPAGothic</string><string>Takao Gothic</string></edit></match>
  <match><test name="family"><string>HYSMyeongJo</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Serif KR</string><string>Noto Serif CJK KR</string><string>Nanum Myeongjo</string></edit></match>
  <match><test name="family"><string>HYGoThic</string></test>
    <edit name="family" mode="prepend" binding="strong"><string>Source Han Sans KR</string><string>Noto Sans CJK KR</string><string>Nanum Gothic</string></edit></match>
</fontconfig>)";

/// The machine's font configuration with the page's choices on top, read before the book is
/// (and its cache written, for a user who has none yet). Should the rules not load, the
/// machine's own choices stand.
void load_fonts() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        return;
    }
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kPageFaces), FcFalse);
    FcConfigSetCurrent(config);
    FcConfigDestroy(config); // the current configuration holds its own reference
}

bool read_exactly(int fd, char* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, bytes, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(const std::string& bytes) {
    return write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

/// The page drawn on white at the request's scale, from its top-left corner, cut to the
/// request's size: the page draws its own canvas the same way, so that the two agree to the
/// pixel (stretched to fill the cut size instead, the drawing would drift up to a pixel
/// towards the far edges).
bool draw(PopplerPage* page, const RenderRequest& request) {
    cairo_surface_t* surface = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(request.width), static_cast<int>(request.height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(surface) != static_cast<int>(request.width) * 4) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, request.scale, request.scale);
    poppler_page_render(page, cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    bool sent = false;
    if (drawn) {
        sent = write_all(encode_picture_header(request.width, request.height)) &&
               write_all(STDOUT_FILENO, cairo_image_surface_get_data(surface),
                         std::size_t(request.width) * request.height * 4);
    }
    cairo_surface_destroy(surface);
    return drawn ? sent : write_all(encode_failure_reply());
}

cairo_status_t write_to_print_fd(void*, const unsigned char* data, unsigned int length) {
    return write_all(kPrintFd, data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

/// Draws `pages` of `doc` into a PDF on the print descriptor, each page at its own size,
/// as the document would be printed (annotations that are not for print left out).
bool draw_for_print(PopplerDocument* doc, const std::vector<int>& pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_print_fd, nullptr, 1, 1);
    cairo_t* cr = cairo_create(surface);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    for (const int number : pages) {
        if (!ok) {
            break;
        }
        PopplerPage* page = poppler_document_get_page(doc, number - 1);
        if (!page) {
            ok = false;
            break;
        }
        double w = 0;
        double h = 0;
        poppler_page_get_size(page, &w, &h);
        cairo_pdf_surface_set_size(surface, w, h);
        cairo_save(cr);
        poppler_page_render_for_printing(page, cr);
        cairo_restore(cr);
        cairo_show_page(cr);
        g_object_unref(page);
        ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

/// The print modes: `--print-info`, or `--print-pages LIST`; one answer, then the end.
int print(std::string_view mode, const char* list) {
    const bool drawing = mode == "--print-pages";
    if ((!drawing && mode != "--print-info") || (drawing && !list)) {
        return 2;
    }
    if (!limit(RLIMIT_AS, kAddressSpace) || !limit(RLIMIT_CPU, kPrintCpuSeconds) ||
        !limit(RLIMIT_CORE, 0)) {
        return 2;
    }
    FcInit();
    if (fcntl(kBookFd, F_GETFD) < 0 || (drawing && fcntl(kPrintFd, F_GETFD) < 0) ||
        !limit(RLIMIT_FSIZE, drawing ? kPrintFileSize : 0) || !confine()) {
        return 2;
    }
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_fd(kBookFd, nullptr, &error);
    if (!doc) {
        const bool locked = g_error_matches(error, POPPLER_ERROR, POPPLER_ERROR_ENCRYPTED);
        return write_all(locked ? encode_print_locked() : encode_print_failed()) ? 0 : 1;
    }
    const int pages = poppler_document_get_n_pages(doc);
    const bool may_print =
        (poppler_document_get_permissions(doc) & POPPLER_PERMISSIONS_OK_TO_PRINT) != 0;
    if (pages < 1 || std::uint32_t(pages) > kMaxPrintPages) {
        return write_all(encode_print_failed()) ? 0 : 1;
    }
    if (!drawing) {
        return write_all(encode_print_info(std::uint32_t(pages), may_print)) ? 0 : 1;
    }
    const auto chosen = parse_page_list(list, pages);
    if (!chosen || !may_print || !draw_for_print(doc, *chosen)) {
        return write_all(encode_print_failed()) ? 0 : 1;
    }
    return write_all(encode_print_done(std::uint32_t(chosen->size()))) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        return print(argv[1], argc > 2 ? argv[2] : nullptr);
    }
    // SIGPROF ends the process when its processor time is up.
    const itimerval cpu_limit{{0, 0}, {kCpuLimitUs / 1'000'000, kCpuLimitUs % 1'000'000}};
    if (!limit(RLIMIT_AS, kAddressSpace) || !limit(RLIMIT_CPU, kCpuSeconds) ||
        !limit(RLIMIT_CORE, 0) || setitimer(ITIMER_PROF, &cpu_limit, nullptr) != 0) {
        return 2;
    }
    load_fonts();
    if (fcntl(kBookFd, F_GETFD) < 0 || !limit(RLIMIT_FSIZE, 0) || !confine()) {
        return 2;
    }
    draw_text_like_page(true);
    GError* error = nullptr;
    PopplerDocument* doc = poppler_document_new_from_fd(kBookFd, nullptr, &error);
    const int pages = doc ? poppler_document_get_n_pages(doc) : 0;
    char bytes[kRenderRequestSize];
    while (read_exactly(STDIN_FILENO, bytes, sizeof bytes)) {
        const auto request = decode_render_request(std::string_view(bytes, sizeof bytes));
        if (!request) {
            return 2;
        }
        PopplerPage* page = doc && request->page <= std::uint32_t(pages)
                                ? poppler_document_get_page(doc, int(request->page) - 1)
                                : nullptr;
        bool ok = false;
        if (!page) {
            ok = write_all(encode_failure_reply());
        } else if (request->asks_box()) {
            PageBox box;
            poppler_page_get_size(page, &box.width, &box.height);
            ok = write_all(encode_box_reply(std::uint32_t(pages), box));
        } else {
            ok = draw(page, *request);
        }
        if (page) {
            g_object_unref(page);
        }
        if (!ok) {
            return 1;
        }
    }
    return 0;
}
