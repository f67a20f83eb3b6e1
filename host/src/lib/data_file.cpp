#include "data_file.h"

#include "utf8.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <optional>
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

/// The names of the temporary files beside `path` begin with this, then the writer's pid.
std::string temporary_prefix(const fs::path& path) {
    return "." + path.filename().string() + ".tmp-";
}

/// Creates a fresh temporary file beside `path`; nothing else ever uses its name.
Temporary create_temporary(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
        fs::path temporary = path;
        temporary.replace_filename(temporary_prefix(path) + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter++));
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

/// The temporary files of save_data_file are named "." + the file's name + ".tmp-" + the
/// writer's pid + "-" + a count. The pid, when `name` is one; 0 otherwise.
long temporary_writer(std::string_view name) {
    const std::size_t tag = name.rfind(".tmp-");
    if (!name.starts_with('.') || tag == std::string_view::npos || tag < 2) {
        return 0;
    }
    const std::string_view rest = name.substr(tag + 5);
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) {
        return 0;
    }
    const auto digits = [](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 10) {
        return 0;
    }
    return std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
}

bool writer_is_gone(long pid) {
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 &&
           errno == ESRCH;
}

/// Removes the temporary files of the data file's saves that were cut off.
void remove_leftover_temporaries(const fs::path& path) {
    const std::string prefix = temporary_prefix(path);
    std::error_code ec;
    for (const auto& entry :
         fs::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && writer_is_gone(temporary_writer(name))) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

/// True when `text` is a reading-data document at all: one JSON object.
bool is_json_object(std::string_view text) {
    const auto value = nlohmann::json::parse(text, nullptr, false);
    return value.is_object();
}

/// The reading-data document in a data file's bytes; nullopt when they are not one.
std::optional<std::string_view> usable_text(std::string_view text) {
    // Some editors put a byte-order mark in front of UTF-8 text; JSON has no room for one.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (is_valid_utf8(text) && is_json_object(text)) {
        return text;
    }
    return std::nullopt;
}

/// Moves a broken data file to a fresh name beside it, without replacing any file, and
/// answers the new name.
fs::path set_aside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path.filename().string() + ".broken-" + stamp;
    for (int n = 1; n < 100; ++n) {
        fs::path target = path;
        target.replace_filename(n == 1 ? base : base + "-" + std::to_string(n));
        // Hard-linking refuses an existing name, so no earlier broken file is replaced.
        if (::link(path.c_str(), target.c_str()) == 0) {
            ::unlink(path.c_str());
            return target;
        }
        if (errno == EEXIST) {
            continue;
        }
        // A file system without hard links: check the name first, then rename.
        std::error_code ec;
        if (!fs::exists(target, ec) && ::rename(path.c_str(), target.c_str()) == 0) {
            return target;
        }
        if (!fs::exists(target, ec)) {
            throw unreadable(path, "cannot move the broken file aside: " + os_error_text(errno));
        }
    }
    throw unreadable(path, "cannot move the broken file aside: no free name");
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

StoredData load_stored_data(const fs::path& path) {
    remove_leftover_temporaries(path);
    SmallFile file;
    try {
        file = read_small_file(path, kMaxReadingDataBytes);
    } catch (const DataFileError& e) {
        throw unreadable(path, e.message);
    }
    if (file.state == SmallFile::State::Missing || (file.state == SmallFile::State::Read &&
                                                    file.bytes.empty())) {
        return {};
    }
    if (file.state == SmallFile::State::Read) {
        if (auto text = usable_text(file.bytes)) {
            return {std::string(*text), {}};
        }
    }
    return {"", set_aside(path)};
}

std::string peek_stored_data(const fs::path& path) {
    try {
        const SmallFile file = read_small_file(path, kMaxReadingDataBytes);
        if (file.state != SmallFile::State::Read) {
            return {};
        }
        return std::string(usable_text(file.bytes).value_or(""));
    } catch (const DataFileError&) {
        return {};
    }
}

SmallFile read_small_file(const fs::path& path, std::size_t limit) {
    // Looked at before it is opened: opening a device can do things of its own.
    struct stat seen {};
    if (::stat(path.c_str(), &seen) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        throw DataFileError{os_error_text(errno)};
    }
    if (S_ISDIR(seen.st_mode)) {
        throw DataFileError{os_error_text(EISDIR)};
    }
    if (!S_ISREG(seen.st_mode)) {
        throw DataFileError{"not a regular file"};
    }
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return {};
        }
        throw DataFileError{os_error_text(errno)};
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        throw DataFileError{os_error_text(errno)};
    }
    if (!S_ISREG(opened.st_mode)) {
        throw DataFileError{"not a regular file"};
    }
    if (static_cast<std::uint64_t>(opened.st_size) > limit) {
        return {SmallFile::State::TooLarge, {}};
    }
    SmallFile file{SmallFile::State::Read, {}};
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw DataFileError{os_error_text(errno)};
        }
        if (n == 0) {
            return file;
        }
        if (file.bytes.size() + static_cast<std::size_t>(n) > limit) {
            // A file that grows while it is read is caught here too, not only by its size.
            return {SmallFile::State::TooLarge, {}};
        }
        file.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void remove_interrupted_saves(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (writer_is_gone(temporary_writer(entry.path().filename().string()))) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

void make_private_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
        throw DataFileError{"cannot create " + folder.string() + ": " +
                            (ec ? ec.message() : std::system_category().message(errno))};
    }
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
