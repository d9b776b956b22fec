#include "qcosmosdlintegration.h"
#include "qcosmosdlloadlibrary_p.h"
#include "qcosmosdlsdl.h"
#include "qsdltable.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>

#include <cosmo.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace QCOSMOSDL_NAMESPACE {

namespace {

void *resolve(void *handle, const char *name)
{
    return cosmo_dlsym(handle, name);
}

QByteArray sha256(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

// A cache file is used only when its bytes are the member's: anyone who can write the cache
// folder (a shared TEMP) could otherwise plant a library of the right size.
bool matches(const QString &path, qint64 size, const QByteArray &digest)
{
    QFile file(path);
    if (file.size() != size || !file.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return hash.addData(&file) && hash.result() == digest;
}

} // namespace

QStringList qcosmosdlRequiredSdlFunctions()
{
    return {
        u"SDL_AddSurfaceAlternateImage"_s, u"SDL_BlitSurface"_s, u"SDL_ClearClipboardData"_s,
        u"SDL_ConvertSurface"_s, u"SDL_CreateColorCursor"_s, u"SDL_CreateProperties"_s,
        u"SDL_CreateSurfaceFrom"_s, u"SDL_CreateSystemCursor"_s,
        u"SDL_CreateWindowWithProperties"_s, u"SDL_DestroyCursor"_s, u"SDL_DestroyProperties"_s,
        u"SDL_DestroySurface"_s, u"SDL_DestroyWindow"_s, u"SDL_GetClipboardText"_s,
        u"SDL_GetCurrentDisplayMode"_s, u"SDL_GetDisplayBounds"_s,
        u"SDL_GetDisplayContentScale"_s, u"SDL_GetDisplayName"_s, u"SDL_GetDisplayUsableBounds"_s,
        u"SDL_GetDisplays"_s, u"SDL_GetError"_s, u"SDL_GetGlobalMouseState"_s,
        u"SDL_GetKeyName"_s, u"SDL_GetModState"_s, u"SDL_GetNumberProperty"_s,
        u"SDL_GetPointerProperty"_s, u"SDL_GetPrimaryDisplay"_s, u"SDL_GetSystemTheme"_s,
        u"SDL_GetVersion"_s, u"SDL_GetWindowBordersSize"_s, u"SDL_GetWindowFromID"_s,
        u"SDL_GetWindowID"_s, u"SDL_GetWindowPixelDensity"_s, u"SDL_GetWindowProperties"_s,
        u"SDL_GetWindowSurface"_s, u"SDL_HasClipboardText"_s, u"SDL_HideCursor"_s,
        u"SDL_HideWindow"_s, u"SDL_Init"_s, u"SDL_MaximizeWindow"_s, u"SDL_MinimizeWindow"_s,
        u"SDL_OpenURL"_s, u"SDL_PeepEvents"_s, u"SDL_PollEvent"_s, u"SDL_PushEvent"_s,
        u"SDL_Quit"_s, u"SDL_RaiseWindow"_s, u"SDL_RestoreWindow"_s, u"SDL_SetAppMetadata"_s,
        u"SDL_SetBooleanProperty"_s, u"SDL_SetClipboardText"_s, u"SDL_SetCursor"_s,
        u"SDL_SetHint"_s, u"SDL_SetHintWithPriority"_s, u"SDL_SetNumberProperty"_s,
        u"SDL_SetPointerProperty"_s, u"SDL_SetStringProperty"_s, u"SDL_SetWindowFullscreen"_s,
        u"SDL_SetWindowIcon"_s, u"SDL_SetWindowMaximumSize"_s, u"SDL_SetWindowMinimumSize"_s,
        u"SDL_SetWindowModal"_s, u"SDL_SetWindowOpacity"_s, u"SDL_SetWindowParent"_s,
        u"SDL_SetWindowPosition"_s, u"SDL_SetWindowResizable"_s, u"SDL_SetWindowSize"_s,
        u"SDL_SetWindowTitle"_s, u"SDL_ShowCursor"_s, u"SDL_ShowWindow"_s,
        u"SDL_StartTextInput"_s, u"SDL_UpdateWindowSurface"_s, u"SDL_UpdateWindowSurfaceRects"_s,
        u"SDL_WaitEvent"_s, u"SDL_WarpMouseGlobal"_s, u"SDL_free"_s,
    };
}

// The SDL library cache: "<LOCALAPPDATA or TEMP>/dravoni/SDL3-<16 digest digits>.dll", written
// once per content. A complete file appears under that name only by a rename, so concurrent
// starts never load a half-written library; a cache file whose bytes differ from the member
// (truncated, planted) is replaced the same way.
QString qcosmosdlExtractLibrary(const QString &member, QString *error)
{
    QFile source(member);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = u"%1 is missing from the executable"_s.arg(member);
        return QString();
    }
    const QByteArray content = source.readAll();
    const QByteArray digest = sha256(content);
    const QString digits = QString::fromLatin1(digest.toHex().left(16));

    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = qEnvironmentVariable("TEMP");
    if (base.isEmpty()) {
        *error = u"neither LOCALAPPDATA nor TEMP is set"_s;
        return QString();
    }
    const QString folder = qcosmosdlCosmoPath(base) + "/dravoni"_L1;
    const QFileInfo info(member);
    const QString path = u"%1/%2-%3.%4"_s.arg(folder, info.completeBaseName(), digits, info.suffix());

    if (matches(path, content.size(), digest))
        return path;

    if (!QDir().mkpath(folder)) {
        *error = u"cannot create %1"_s.arg(folder);
        return QString();
    }
    const QString temporary =
            u"%1.%2.tmp"_s.arg(path).arg(QRandomGenerator::global()->generate(), 8, 16, u' ');
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush()) {
        *error = u"cannot write %1: %2"_s.arg(temporary, file.errorString());
        // Closing tries to flush again; the file goes whether that fails or not.
        file.close();
        QFile::remove(temporary);
        return QString();
    }
    file.close();

    if (QFile::rename(temporary, path))
        return path;
    // Another start may have finished first; a file of other bytes is replaced atomically.
    if (!matches(path, content.size(), digest)
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0) {
        return path;
    }
    QFile::remove(temporary);
    if (matches(path, content.size(), digest))
        return path;
    *error = u"cannot create %1"_s.arg(path);
    return QString();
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
        QMessageLogger().warning("cosmosdl: %s lacks %d SDL functions, e.g. %s",
                                 path.toLocal8Bit().constData(), missing, firstMissing);
    }
    const int version = qsdl_table[qsdl_slot("SDL_GetVersion")] ? SDL_GetVersion() : 0;
    if (version < 3000000 || version > 3999999) {
        *error = u"%1 is not SDL 3"_s.arg(path);
        return false;
    }
    // The forwarders test nothing: refuse a library that lacks one the plugin will call.
    const QStringList required = qcosmosdlRequiredSdlFunctions();
    for (const QString &name : required) {
        if (!qsdl_table[qsdl_slot(name.toLatin1().constData())]) {
            *error = u"%1 lacks %2"_s.arg(path, name);
            return false;
        }
    }
    loaded = true;
    return true;
}

} // namespace QCOSMOSDL_NAMESPACE
