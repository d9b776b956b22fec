// The cosmosdl cursor in a process of its own, for the Windows-host build (COSMO_HOSTOS=windows,
// COSMOSDL_LIBRARY naming the cursor stand-in). It prints the cursor's class, then
//   pos X Y      SDL reports the global mouse position (X, Y): prints "pos" and what pos() returns
//   setpos X Y   setPos((X, Y)): prints "warp" and the position SDL was asked to warp to
#include <QtCore/QtPlugin>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/qpa/qplatformcursor.h>
#include <QtGui/qpa/qplatformscreen.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include <dlfcn.h>

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    const QByteArray mode = argc == 4 ? argv[1] : "";
    if (mode != "pos" && mode != "setpos") {
        std::fprintf(stderr, "usage: %s pos|setpos X Y\n", argv[0]);
        return 2;
    }
    // Read before the application takes what it knows from the arguments.
    const float x = std::strtof(argv[2], nullptr);
    const float y = std::strtof(argv[3], nullptr);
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
    if (mode == "pos") {
        setGlobal(x, y);
        const QPoint pos = cursor->pos();
        std::printf("pos %d %d\n", pos.x(), pos.y());
    } else {
        cursor->setPos(QPoint(int(x), int(y)));
        float warpX = 0;
        float warpY = 0;
        lastWarp(&warpX, &warpY);
        std::printf("warp %.9g %.9g\n", warpX, warpY);
    }
    return 0;
}
