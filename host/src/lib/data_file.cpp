#include "data_file.h"

#include "utf8.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace velleaf {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreadable = "data file unreadable: ";

std::string os_error_text(int code) {
    return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

DataFileError unreadable(const fs::path& path, const std::string& why) {
    return DataFileError{std::string(kUnreadable) + path.string() + ": " + why};
}

/// Closes a descriptor once, whatever path the code takes out.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    /// Closes now and reports the result, which a write's last error can show up in.
    int close() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

struct Temporary {
    int fd;
    fs::path path;
};

/// Creates a fresh temporary file beside `path`; nothing else ever uses its name.
Temporary create_temporary(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
        fs::path temporary = path;
        temporary.replace_filename("." + path.filename().string() + ".tmp-" +
                                   std::to_string(::getpid()) + "-" + std::to_string(counter++));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return {fd, temporary};
        }
        if (errno != EEXIST || attempt == 100) {
            throw DataFileError{os_error_text(errno)};
        }
    }
}

void write_all(const FileSystemCalls& calls, int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = calls.write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw DataFileError{os_error_text(written == 0 ? EIO : errno)};
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

void sync_folder(const fs::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // The rename is already done; this only hastens its way to the disk.
        ::close(fd);
    }
}

} // namespace

const FileSystemCalls& FileSystemCalls::real() {
    static const FileSystemCalls calls{::write, ::fsync, ::rename};
    return calls;
}

fs::path data_file_path() {
    const fs::path tail = fs::path("Ombrel") / "data.json";
    const char* appdata = std::getenv("APPDATA");
    if (appdata && is_valid_utf8(appdata)) {
        return fs::path(appdata) / tail;
    }
    // XDG says to ignore a relative XDG_DATA_HOME.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        return fs::path(xdg) / tail;
    }
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') {
        return fs::path(home) / ".local" / "share" / tail;
    }
    return fs::path(".") / tail;
}

std::string load_data_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return "";
        }
        throw unreadable(path, os_error_text(errno));
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw unreadable(path, os_error_text(errno));
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(text)) {
        throw unreadable(path, "stream did not contain valid UTF-8");
    }
    return text;
}

void save_data_file(const fs::path& path, std::string_view content, const FileSystemCalls& calls) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) {
            throw DataFileError{os_error_text(ec.value())};
        }
    }
    const auto [descriptor, temporary] = create_temporary(path);
    Fd fd(descriptor);
    try {
        // Keep the permissions a user may have given the old file.
        struct stat old {};
        if (::stat(path.c_str(), &old) == 0) {
            ::fchmod(fd.get(), old.st_mode & 07777);
        }
        write_all(calls, fd.get(), content);
        if (calls.fsync(fd.get()) != 0 || fd.close() != 0) {
            throw DataFileError{os_error_text(errno)};
        }
        if (calls.rename(temporary.c_str(), path.c_str()) != 0) {
            throw DataFileError{os_error_text(errno)};
        }
    } catch (const DataFileError&) {
        ::unlink(temporary.c_str());
        throw;
    }
    sync_folder(path.parent_path());
}

} // namespace velleaf
