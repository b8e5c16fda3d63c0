#include "module/SafeFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvk::mod
{
namespace
{
constexpr int MAX_LINKS = 40;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

//! The path with its symbolic links followed, as far as they lead (the last may
//! name a file that does not exist yet); empty for a loop of links.
std::string followLinks(std::string path)
{
    for (int hop = 0; hop < MAX_LINKS; ++hop)
    {
        struct stat info;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) +
                                 1);
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::string();
        const std::string link(buffer.data(), static_cast<std::size_t>(n));
        path = link[0] == '/' ? link : folderOf(path) + "/" + link;
    }
    return std::string();
}

std::string prefixOf(const std::string& target)
{
    return folderOf(target) + "/." + nameOf(target) + CSafeFileWriter::MARK;
}

//! The process number of a temporary's name rest "<process>-<number>"; -1 when
//! the rest is not of that form (a file of another target or another program).
long processOf(const char* rest)
{
    const char* p = rest;
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || digits > 9 || *p != '-') return -1;
    ++p;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    return digits > 0 && *p == '\0' ? pid : -1;
}

//! The temporary's channel. It starts the disk writes of what it was given every
//! few megabytes, so that the flush to disk before the rename waits for the last
//! few only instead of the whole file.
class CSafeFileChannel : public CFileChannel
{
public:
    static constexpr std::int64_t WRITEBACK_STEP = 8 << 20;

    CSafeFileChannel(std::FILE* file, int fd) : CFileChannel(WRITABLE, file), m_fd(fd)
    {
        useLargeBuffer();
    }

    bool write(const void* buffer, int length) override
    {
        errno = 0;
        if (!CFileChannel::write(buffer, length))
        {
            note(errno);
            return false;
        }
        m_unsent += length;
        if (m_unsent >= WRITEBACK_STEP)
        {
            m_unsent = 0;
            // Only a head start: the fsync of commit() is what makes the file durable.
            (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        return true;
    }

    bool flush() override
    {
        errno = 0;
        if (CFileChannel::flush()) return true;
        note(errno);
        return false;
    }

    //! The system's error of the first write or flush that failed; 0 while none did.
    int error() const { return m_error; }

private:
    void note(int error)
    {
        if (m_error == 0) m_error = error != 0 ? error : EIO;
    }

    int m_fd;
    std::int64_t m_unsent = 0;
    int m_error = 0;
};

bool syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

int CSafeFileWriter::removeStale(const std::string& target)
{
    const std::string folder = folderOf(target);
    const std::string start = "." + nameOf(target) + MARK;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
    {
        if (std::strncmp(entry->d_name, start.c_str(), start.size()) != 0) continue;
        const long pid = processOf(entry->d_name + start.size());
        if (pid <= 0) continue;
        // A writer holds its temporary locked; a live process other than this one
        // may only be about to take the lock.
        const bool alive =
            pid != ::getpid() && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
        if (alive) continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            stale.push_back(path);
        else if (errno != EWOULDBLOCK && pid != ::getpid())
            stale.push_back(path);  // a file system without locks: the dead writer's file
        ::close(fd);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& path : stale)
        if (::unlink(path.c_str()) == 0) ++removed;
    return removed;
}

CSafeFileWriter::CSafeFileWriter(const std::string& path) : m_target(followLinks(path))
{
    if (m_target.empty())
    {
        failed(path + ": " + std::strerror(ELOOP));
        return;
    }
    struct stat info;
    const bool exists = ::stat(m_target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
    {
        if (S_ISDIR(info.st_mode))
            failed(EISDIR);
        else
            failed(m_target + ": not a regular file");
        return;
    }
    // A file the user may not write stays as it is, as if it were written in place.
    if (exists && ::access(m_target.c_str(), W_OK) != 0)
    {
        failed(errno);
        return;
    }
    removeStale(m_target);
    // The target's permissions exactly, past the umask; a new file gets the umask's.
    const mode_t mode = exists ? (info.st_mode & 07777) : 0666;
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt)
    {
        m_temporary =
            prefixOf(m_target) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    if (m_fd < 0)
    {
        failed(errno);
        m_temporary.clear();
        return;
    }
    // Locked while it is written, so that no cleaner takes it for a dead save's; a
    // file system without locks is no reason not to save.
    (void)::flock(m_fd, LOCK_EX | LOCK_NB);
    if (exists && ::fchmod(m_fd, mode) != 0)
    {
        failed(errno);
        discard();
        return;
    }
    if (exists && (info.st_uid != ::geteuid() || info.st_gid != ::getegid()))
    {
        // Keeps the owner and group where this process may; a plan shared through a
        // group stays readable by it.
        if (::fchown(m_fd, info.st_uid, info.st_gid) != 0)
            (void)::fchown(m_fd, static_cast<uid_t>(-1), info.st_gid);
        (void)::fchmod(m_fd, mode);
    }
    std::FILE* file = ::fdopen(m_fd, "wb");
    if (!file)
    {
        failed(errno);
        discard();
        return;
    }
    m_channel = new CSafeFileChannel(file, m_fd);
}

CSafeFileWriter::~CSafeFileWriter()
{
    if (!m_committed) discard();
}

std::string CSafeFileWriter::getError() const
{
    if (m_error.empty() && m_channel)
        if (const int error = static_cast<CSafeFileChannel*>(m_channel.get())->error())
            return m_target + ": " + std::strerror(error);
    return m_error;
}

void CSafeFileWriter::failed(int error) { failed(m_target + ": " + std::strerror(error)); }

void CSafeFileWriter::failed(const std::string& text)
{
    if (m_error.empty()) m_error = text;
}

void CSafeFileWriter::discard()
{
    // The name goes first, at once. The last close of the file then frees its pages and
    // waits for those whose write to disk has begun, most of a large file: that close runs
    // aside, so that a cancelled save returns at once.
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
    const int last = m_fd >= 0 ? ::dup(m_fd) : -1;
    if (m_channel)
    {
        m_channel->disconnect();
        m_channel = nullptr;
    }
    else if (m_fd >= 0)
    {
        ::close(m_fd);
    }
    m_fd = -1;
    if (last < 0) return;
    try
    {
        std::thread([last] { ::close(last); }).detach();
    }
    catch (const std::system_error&)
    {
        ::close(last);  // no thread to spare: the wait is this one's
    }
}

bool CSafeFileWriter::commit()
{
    if (!m_channel || m_committed) return false;
    if (const int error = static_cast<CSafeFileChannel*>(m_channel.get())->error()) failed(error);
    // On disk before the rename, and the rename on disk after it: a power cut
    // leaves the old file or the new one.
    errno = 0;
    bool written = m_error.empty() && m_channel->flush();
    if (written && ::fsync(m_fd) != 0) written = false;
    if (!written) failed(errno != 0 ? errno : EIO);
    m_channel->disconnect();
    m_channel = nullptr;
    m_fd = -1;
    if (written && ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
    {
        failed(errno);
        written = false;
    }
    if (!written)
    {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        return false;
    }
    m_committed = true;
    m_temporary.clear();
    syncFolder(folderOf(m_target));
    return true;
}

}  // namespace tvk::mod
