/*
 * Reads whole files, replaces files so that readers see either the old or the new content, and
 * checks that a name has no path parts. Failures of reading or writing are thrown as runtime_error
 * with the path.
 */
#include "kv/shared/Files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Closes the descriptor on every way out, including exceptions. Copying is barred because two
// owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { if (fd_ >= 0) ::close(fd_); }
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
private:
    int fd_;
};

} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::random_device rd;
    // The temporary file sits in the target's folder because rename is atomic only within one file
    // system. For "app.ini" the name looks like ".app.ini.tmp123".
    const auto temp = folder / ("." + path.filename().string() + ".tmp" + std::to_string(rd()));
    FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    // Thrown outside the try block: with O_EXCL an existing file of that name belongs to someone
    // else and must not be unlinked.
    if (fd.get() < 0) ThrowErrno("cannot create", temp);
    try {
        // The umask may have taken bits away; the caller's mode is what the file must have.
        if (::fchmod(fd.get(), mode) != 0) ThrowErrno("cannot set the mode of", temp);
        std::size_t done = 0;
        while (done < content.size()) {
            // A write may take only part of the data, so the loop goes on from done.
            const auto n = ::write(fd.get(), content.data() + done, content.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                ThrowErrno("cannot write", temp);
            }
            done += static_cast<std::size_t>(n);
        }
        // The data must reach the disk before the rename, or a crash could leave the new name on
        // an incomplete file.
        if (::fsync(fd.get()) != 0) ThrowErrno("cannot flush", temp);
        // release() comes first so that the destructor does not close the number again.
        if (::close(fd.release()) != 0) ThrowErrno("cannot close", temp);
        if (::rename(temp.c_str(), path.c_str()) != 0) ThrowErrno("cannot replace", path);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Flushing the folder makes the rename itself durable; it is best effort, since the new file
    // is already in place.
    if (dir.get() >= 0) ::fsync(dir.get());
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return content;
}

bool IsBareFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace kv
