#include "qcosmosdlintegration.h"
#include "qcosmosdlloadlibrary_p.h"
#include "qcosmosdlsdl.h"
#include "qsdltable.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <cosmo.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace QCOSMOSDL_NAMESPACE {

namespace {

void *resolve(void *handle, const char *name)
{
    return cosmo_dlsym(handle, name);
}

// A cache file is used only when its bytes are the member's: anyone who can write the cache
// folder (a shared TEMP) could otherwise plant a library of the right size. The member is at
// hand, so the bytes are compared as they are.
bool matches(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.size() != content.size() || !file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll() == content;
}

} // namespace

// The SDL library cache: "<LOCALAPPDATA or TEMP>/dravoni/SDL3-<16 digest digits>.dll", written
// once per content. A complete file appears under that name only by a rename, so concurrent
// starts never load a half-written library; a cache file whose bytes differ from the member
// (truncated, planted) is replaced the same way. The folder is the user's alone, and the file is
// read back before it is handed out.
QString qcosmosdlExtractLibrary(const QString &member, QString *error)
{
    return qcosmosdlExtractLibrary(member, error, QRandomGenerator::global()->generate());
}

QString qcosmosdlExtractLibrary(const QString &member, QString *error, quint32 random,
                                const std::function<void()> &written)
{
    QFile source(member);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = u"%1 is missing from the executable"_s.arg(member);
        return QString();
    }
    const QByteArray content = source.readAll();
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256);
    const QString digits = QString::fromLatin1(digest.toHex().left(16));

    auto variable = "LOCALAPPDATA"_L1;
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) {
        variable = "TEMP"_L1;
        base = qEnvironmentVariable("TEMP");
    }
    if (base.isEmpty()) {
        *error = u"neither LOCALAPPDATA nor TEMP is set"_s;
        return QString();
    }
    const QString root = qcosmosdlCosmoPath(base);
    // A relative base would put the library wherever the program happens to start.
    if (!root.startsWith(u'/')) {
        *error = u"%1 is not an absolute path: %2"_s.arg(variable, base);
        return QString();
    }
    const QString folder = root + "/dravoni"_L1;
    const QFileInfo info(member);
    const QString path = u"%1/%2-%3.%4"_s.arg(folder, info.completeBaseName(), digits, info.suffix());

    // The base may be a shared TEMP: only a folder that nobody else can change keeps a checked
    // cache file as it was until it is loaded. A folder that cannot be made (a read-only or
    // foreign base) is reported with the system's reason.
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(root).toStdString(), made);
    if (!made && ::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        made = std::error_code(errno, std::generic_category());
    struct stat st;
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
        if (!made)
            made = std::error_code(errno, std::generic_category());
        *error = u"cannot create %1: %2"_s.arg(folder,
                                                QString::fromLocal8Bit(made.message().c_str()));
        return QString();
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = u"%1 is not a folder"_s.arg(folder);
        return QString();
    }
    if (st.st_uid != ::geteuid()) {
        *error = u"%1 belongs to another user"_s.arg(folder);
        return QString();
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        *error = u"%1 can be written by other users"_s.arg(folder);
        return QString();
    }

    if (matches(path, content))
        return path;

    // The random part is formatted on its own: the path may hold "%1" itself.
    const QString temporary = path + u".%1.tmp"_s.arg(random, 8, 16, u' ');
    QFile file(temporary);
    // A name that exists is not ours to write through or to remove.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        *error = u"cannot write %1: %2"_s.arg(temporary, file.errorString());
        return QString();
    }
    if (file.write(content) != content.size() || !file.flush()) {
        *error = u"cannot write %1: %2"_s.arg(temporary, file.errorString());
        // Closing tries to flush again; the file goes whether that fails or not.
        file.close();
        QFile::remove(temporary);
        return QString();
    }
    file.close();

    if (!QFile::rename(temporary, path)) {
        // Another start may have finished first; a file of other bytes is replaced atomically.
        if (matches(path, content)
            || std::rename(QFile::encodeName(temporary).constData(),
                           QFile::encodeName(path).constData()) != 0) {
            QFile::remove(temporary);
            if (matches(path, content))
                return path;
            *error = u"cannot create %1"_s.arg(path);
            return QString();
        }
    }
    if (written)
        written();
    // Read back what is about to be loaded rather than trust what was written.
    if (!matches(path, content)) {
        *error = u"%1 changed after it was written"_s.arg(path);
        return QString();
    }
    return path;
}

bool qcosmosdlLoadLibrary(QString *error)
{
    static bool loaded = false;
    if (loaded)
        return true;
    if (!IsWindows()) {
        *error = u"only implemented for Windows so far"_s;
        return false;
    }
    QString path = qEnvironmentVariable("COSMOSDL_LIBRARY");
    if (path.isEmpty()) {
        path = qcosmosdlExtractLibrary(u"/zip/SDL3.dll"_s, error);
        if (path.isEmpty())
            return false;
    }
    void *handle = cosmo_dlopen(path.toLocal8Bit().constData(), 2);
    if (!handle) {
        const char *reason = cosmo_dlerror();
        *error = u"cannot load %1: %2"_s.arg(path, QString::fromLocal8Bit(reason ? reason : ""));
        return false;
    }
    const char *firstMissing = nullptr;
    const int missing = qsdl_load(handle, resolve, &firstMissing);
    if (missing != 0) {
        qWarning("cosmosdl: %s lacks %d SDL functions, e.g. %s", path.toLocal8Bit().constData(),
                 missing, firstMissing);
    }
    const int version = qsdl_table[qsdl_slot("SDL_GetVersion")] ? SDL_GetVersion() : 0;
    if (version < 3000000 || version > 3999999) {
        *error = u"%1 is not SDL 3"_s.arg(path);
        return false;
    }
    // The forwarders test nothing: refuse a library that lacks one the plugin will call. Every
    // function the plugin calls has a slot, so a library that fills them all lacks none.
    if (missing != 0) {
        const QStringList required = qcosmosdlRequiredSdlFunctions();
        for (const QString &name : required) {
            if (!qsdl_table[qsdl_slot(name.toLatin1().constData())]) {
                *error = u"%1 lacks %2"_s.arg(path, name);
                return false;
            }
        }
    }
    loaded = true;
    return true;
}

} // namespace QCOSMOSDL_NAMESPACE
