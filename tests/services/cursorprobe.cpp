// The cosmosdl cursor in a process of its own, for the Windows-host build (COSMO_HOSTOS=windows,
// COSMOSDL_LIBRARY naming the cursor stand-in). It prints the cursor's class, then answers each
// line read with one line, until its input ends:
//   pos X Y      SDL reports the global mouse position (X, Y): prints "pos" and what pos() returns
//   setpos X Y   setPos((X, Y)): prints "warp" and the position SDL was asked to warp to
#include <QtCore/QtPlugin>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/qpa/qplatformcursor.h>
#include <QtGui/qpa/qplatformscreen.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include <dlfcn.h>

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    QGuiApplication app(argc, argv);
    // The library the loader opened, as it opened it.
    void *standin = dlopen(qgetenv("COSMOSDL_LIBRARY").constData(), RTLD_NOW | RTLD_NOLOAD);
    const auto setGlobal = reinterpret_cast<void (*)(float, float)>(
            standin ? dlsym(standin, "cursorStandinSetGlobal") : nullptr);
    const auto lastWarp = reinterpret_cast<void (*)(float *, float *)>(
            standin ? dlsym(standin, "cursorStandinLastWarp") : nullptr);
    if (!setGlobal || !lastWarp) {
        std::fprintf(stderr, "the cursor stand-in is not loaded: %s\n", dlerror());
        return 1;
    }
    QPlatformCursor *cursor = QGuiApplication::primaryScreen()->handle()->cursor();
    std::printf("%s\n", typeid(*cursor).name());
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        char mode[16] = {};
        char x[64] = {};
        char y[64] = {};
        if (std::sscanf(line, "%15s %63s %63s", mode, x, y) != 3) {
            std::fprintf(stderr, "usage: pos|setpos X Y, one a line\n");
            return 2;
        }
        if (std::strcmp(mode, "pos") == 0) {
            setGlobal(std::strtof(x, nullptr), std::strtof(y, nullptr));
            const QPoint pos = cursor->pos();
            std::printf("pos %d %d\n", pos.x(), pos.y());
        } else if (std::strcmp(mode, "setpos") == 0) {
            cursor->setPos(QPoint(std::atoi(x), std::atoi(y)));
            float warpX = 0;
            float warpY = 0;
            lastWarp(&warpX, &warpY);
            std::printf("warp %.9g %.9g\n", warpX, warpY);
        } else {
            std::fprintf(stderr, "usage: pos|setpos X Y, one a line\n");
            return 2;
        }
        std::fflush(stdout);
    }
    return 0;
}
