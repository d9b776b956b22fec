// The window icon as the X server holds it (_NET_WM_ICON), set before and after the window is
// shown and kept when the window is shown anew and resized; and the icon images SDL keeps, still
// readable after the toolkit's images they came from are gone (under AddressSanitizer a read of
// freed pixels ends the test).
#include "backendtest.h"

#include <QtGui/QIcon>

#include <dlfcn.h>

using namespace BackendTest;
using namespace Qt::StringLiterals;

namespace {

// One image of _NET_WM_ICON: its size and its pixels as ARGB words, row by row.
struct XIcon
{
    QSize size;
    QList<quint32> pixels;
};

// The property as a list of cardinals (width, height, pixels, and again for each image).
QList<XIcon> netWmIcon(WId window)
{
    const QString out = QString::fromUtf8(x(u"xprop"_s, { u"-id"_s, QString::number(window), u"-notype"_s,
                                                          u"-f"_s, u"_NET_WM_ICON"_s, u"32c"_s,
                                                          u"_NET_WM_ICON"_s }));
    const qsizetype equals = out.indexOf(u'=');
    if (equals < 0)
        return {};
    QList<quint32> words;
    const QStringList fields = out.mid(equals + 1).split(u',');
    for (const QString &field : fields)
        words.append(field.trimmed().toUInt());
    QList<XIcon> icons;
    qsizetype i = 0;
    while (i + 2 <= words.size()) {
        XIcon icon;
        icon.size = QSize(int(words[i]), int(words[i + 1]));
        const qsizetype count = qsizetype(icon.size.width()) * icon.size.height();
        i += 2;
        if (count <= 0 || i + count > words.size())
            return {};
        icon.pixels = words.mid(i, count);
        i += count;
        icons.append(icon);
    }
    return icons;
}

// The colour each size is painted in, partly transparent so that the alpha travels too. Each
// channel is 0 or 255, which survives the toolkit's premultiplied pixmaps unrounded.
QColor colourFor(int size)
{
    switch (size) {
    case 16:
        return QColor(255, 0, 0, 255);
    case 32:
        return QColor(0, 255, 0, 200);
    case 48:
        return QColor(0, 0, 255, 128);
    default:
        return QColor(255, 255, 0, 255);
    }
}

QIcon iconOf(const QList<int> &sizes)
{
    QIcon icon;
    for (int size : sizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(colourFor(size));
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Whether the X server holds an image of that size, every pixel in the colour of the source
// image it was made from.
QString iconProblem(WId window, int size, int source = 0)
{
    const QList<XIcon> icons = netWmIcon(window);
    for (const XIcon &icon : icons) {
        if (icon.size != QSize(size, size))
            continue;
        const quint32 expected = colourFor(source ? source : size).rgba();
        for (quint32 pixel : icon.pixels) {
            if (pixel != expected)
                return u"pixel %1 instead of %2"_s.arg(pixel, 8, 16).arg(expected, 8, 16);
        }
        return QString();
    }
    QStringList sizes;
    for (const XIcon &icon : icons)
        sizes.append(u"%1x%2"_s.arg(icon.size.width()).arg(icon.size.height()));
    return u"no %1x%1 image among [%2]"_s.arg(size).arg(sizes.join(u", "_s));
}

// The images SDL was given with the last icon, each with a reference of ours, as SDL keeps them.
QList<SDL_Surface *> keptImages;
bool keepImages = false;

} // namespace

// Stands in for SDL's own, which it calls, and then holds on to what SDL holds on to: the icon
// and its alternate images, which some of SDL's back ends read again when the display scale
// changes.
extern "C" bool SDL_SetWindowIcon(SDL_Window *window, SDL_Surface *icon)
{
    using Real = bool (*)(SDL_Window *, SDL_Surface *);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "SDL_SetWindowIcon"));
    const bool result = real(window, icon);
    if (icon && keepImages) {
        int count = 0;
        SDL_Surface **images = SDL_GetSurfaceImages(icon, &count);
        for (int i = 0; i < count; ++i) {
            ++images[i]->refcount;
            keptImages.append(images[i]);
        }
        SDL_free(images);
    }
    return result;
}

class tst_WindowIcon : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QTRY_COMPARE(QGuiApplication::topLevelWindows().size(), 0); }

    void reachesTheXServer_data();
    void reachesTheXServer();
    void staysAfterReshowAndResize();
    void imagesSdlKeepsStayReadable();
};

void tst_WindowIcon::reachesTheXServer_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::addColumn<bool>("beforeShow");
    QTest::addColumn<int>("main");
    QTest::addColumn<int>("source");
    // The X server gets the main image only: 32 pixels when the icon can give that size, which
    // the toolkit scales down from a larger image but never up from a smaller one.
    QTest::newRow("several sizes, set on a shown window") << QList<int>{ 16, 32, 48 } << false << 32 << 32;
    QTest::newRow("several sizes, set before the window exists")
            << QList<int>{ 16, 32, 48 } << true << 32 << 32;
    QTest::newRow("larger only") << QList<int>{ 48 } << false << 32 << 48;
    QTest::newRow("smaller only") << QList<int>{ 16 } << false << 16 << 16;
}

void tst_WindowIcon::reachesTheXServer()
{
    QFETCH(QList<int>, sizes);
    QFETCH(bool, beforeShow);
    QFETCH(int, main);
    QFETCH(int, source);

    RecordingWindow window;
    window.setGeometry(100, 100, 200, 150);
    if (beforeShow)
        window.setIcon(iconOf(sizes));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (!beforeShow)
        window.setIcon(iconOf(sizes));
    QTRY_COMPARE(iconProblem(window.winId(), main, source), QString());
}

void tst_WindowIcon::staysAfterReshowAndResize()
{
    RecordingWindow window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setIcon(iconOf({ 16, 32, 48, 64 }));
    QTRY_COMPARE(iconProblem(window.winId(), 32), QString());

    // The images the icon was made of are gone by now; fill the memory they had.
    for (int i = 0; i < 50; ++i) {
        QImage filler(64, 64, QImage::Format_ARGB32);
        filler.fill(Qt::yellow);
    }

    window.hide();
    QTRY_VERIFY(!window.isExposed());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(260, 190);
    QTRY_COMPARE(window.geometry().size(), QSize(260, 190));

    QTRY_COMPARE(iconProblem(window.winId(), 32), QString());
}

// SDL may read the icon's images at any later time, long after the images the toolkit made them
// from are gone.
void tst_WindowIcon::imagesSdlKeepsStayReadable()
{
    RecordingWindow window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    keepImages = true;
    window.setIcon(iconOf({ 16, 24, 32, 48, 64 }));
    keepImages = false;
    auto release = qScopeGuard([] {
        onSdlThread([] {
            for (SDL_Surface *image : std::as_const(keptImages))
                SDL_DestroySurface(image);
        });
        keptImages.clear();
    });
    for (int i = 0; i < 50; ++i) {
        QImage filler(64, 64, QImage::Format_ARGB32);
        filler.fill(Qt::yellow);
    }

    QList<int> sizes;
    onSdlThread([&] {
        for (SDL_Surface *image : std::as_const(keptImages)) {
            sizes.append(image->w);
            const quint32 expected = colourFor(image->w).rgba();
            for (int y = 0; y < image->h; ++y) {
                const auto *line = reinterpret_cast<const quint32 *>(static_cast<const uchar *>(image->pixels)
                                                                     + y * image->pitch);
                for (int x = 0; x < image->w; ++x) {
                    if (line[x] != expected) {
                        sizes.append(-1);
                        return;
                    }
                }
            }
        }
    });
    // The main image first, then the others in the order the sizes are tried.
    QCOMPARE(sizes, (QList<int>{ 32, 16, 24, 48, 64 }));
}

COSMOSDL_TEST_MAIN(tst_WindowIcon, QGuiApplication)
#include "tst_windowicon.moc"
