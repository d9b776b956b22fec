// The cosmosdl cursor in a process of its own, for the Windows-host build (COSMO_HOSTOS=windows,
// COSMOSDL_LIBRARY naming the cursor stand-in). It prints the cursor's class, then
//   pos X Y      SDL reports the global mouse position (X, Y): prints "pos" and what pos() returns
//   setpos X Y   setPos((X, Y)): prints "warp" and the position SDL was asked to warp to
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/qpa/qplatformcursor.h>
#include <QtGui/qpa/qplatformscreen.h>
#include <QtCore/QtPlugin>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include <dlfcn.h>

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s pos|setpos X Y\n", argv[0]);
        return 2;
    }
    const QByteArray mode = argv[1];
    qputenv("QT_QPA_PLATFORM", "cosmosdl");
    QGuiApplication app(argc, argv);
    // The library the loader opened, as it opened it.
    void *standin = dlopen(qgetenv("COSMOSDL_LIBRARY").constData(), RTLD_NOW | RTLD_NOLOAD);
    const auto setGlobal =
            reinterpret_cast<void (*)(float, float)>(standin ? dlsym(standin, "cursorStandinSetGlobal") : nullptr);
    const auto lastWarp = reinterpret_cast<void (*)(float *, float *)>(
            standin ? dlsym(standin, "cursorStandinLastWarp") : nullptr);
    if (!setGlobal || !lastWarp) {
        std::fprintf(stderr, "the cursor stand-in is not loaded: %s\n", dlerror());
        return 1;
    }
    QPlatformCursor *cursor = QGuiApplication::primaryScreen()->handle()->cursor();
    std::printf("%s\n", typeid(*cursor).name());
    if (mode == "pos") {
        setGlobal(std::strtof(argv[2], nullptr), std::strtof(argv[3], nullptr));
        const QPoint pos = cursor->pos();
        std::printf("pos %d %d\n", pos.x(), pos.y());
    } else {
        cursor->setPos(QPoint(atoi(argv[2]), atoi(argv[3])));
        float x = 0;
        float y = 0;
        lastWarp(&x, &y);
        std::printf("warp %.9g %.9g\n", x, y);
    }
    return 0;
}
