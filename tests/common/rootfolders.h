// A Windows host hands out paths such as C:\Users\someone, which the runtime path form turns
// into /C/Users/someone. A test shows such folders in a view of the file system of its own: a
// copy of the root with folders of the test's choosing added at its top, seen by the test
// process and the programs it starts, and by nothing else.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QString>

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CosmoSdlTest {

namespace detail {

inline QString failed(const char *what, const QByteArray &path)
{
    return QStringLiteral("%1 %2: %3")
            .arg(QLatin1StringView(what), QString::fromLocal8Bit(path),
                 QString::fromLocal8Bit(std::strerror(errno)));
}

inline bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace detail

// Shows each folder (second) as /name (first) from now on. Call it in main before anything
// starts a thread: the view is the calling thread's and goes to what it starts. Returns the
// reason when the view cannot be made, else an empty text.
inline QString showAtRoot(const QList<std::pair<QString, QString>> &folders)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without the privilege, a user namespace of its own brings it.
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return detail::failed("unshare", "/");
        detail::writeProcFile("/proc/self/setgroups", "deny");
        if (!detail::writeProcFile("/proc/self/uid_map", uid + ' ' + uid + " 1")
            || !detail::writeProcFile("/proc/self/gid_map", gid + ' ' + gid + " 1"))
            return detail::failed("mapping the user in", "/proc/self");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return detail::failed("mount --make-rprivate", "/");
    QByteArray base = "/tmp/rootview-XXXXXX";
    if (!::mkdtemp(base.data()))
        return detail::failed("mkdtemp", base);
    if (::mount("tmpfs", base.constData(), "tmpfs", 0, "mode=0755") != 0)
        return detail::failed("mount tmpfs on", base);

    DIR *root = ::opendir("/");
    if (!root)
        return detail::failed("opendir", "/");
    QString error;
    while (const dirent *entry = ::readdir(root)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = '/' + name;
        const QByteArray copy = base + path;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            if (n < 0 || ::symlink(target.left(n).constData(), copy.constData()) != 0)
                error = detail::failed("copying the link", path);
        } else {
            const bool made = S_ISDIR(st.st_mode) ? ::mkdir(copy.constData(), 0755) == 0
                                                  : ::mknod(copy.constData(), S_IFREG | 0644, 0) == 0;
            if (!made || ::mount(path.constData(), copy.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                error = detail::failed("binding", path);
        }
        if (!error.isEmpty())
            break;
    }
    ::closedir(root);
    if (!error.isEmpty())
        return error;
    for (const auto &[name, folder] : folders) {
        const QByteArray copy = base + '/' + QFile::encodeName(name);
        const QByteArray source = QFile::encodeName(folder);
        if (::mkdir(copy.constData(), 0755) != 0
            || ::mount(source.constData(), copy.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return detail::failed("showing", source);
    }

    QByteArray cwd(PATH_MAX, '\0');
    if (!::getcwd(cwd.data(), size_t(cwd.size())))
        return detail::failed("getcwd", "");
    if (::chroot(base.constData()) != 0 || ::chdir(cwd.constData()) != 0)
        return detail::failed("chroot", base);
    // The view's own /tmp holds the view once more; that copy goes.
    ::umount2(base.constData(), MNT_DETACH);
    return QString();
}

} // namespace CosmoSdlTest
