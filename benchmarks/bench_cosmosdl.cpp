// What the back end's hot paths cost: a flush of a full window from the backing image into
// the window surface, a grab of the window surface, and one SDL event's way from the SDL thread
// to the toolkit.
#include <cosmosdltest.h>
#include <qcosmosdlbackingstore.h>
#include <qcosmosdlwindow.h>

#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtGui/QScreen>
#include <QtTest/QtTest>

using namespace CosmoSdlTest;

class CountingWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), Qt::darkCyan);
    }
};

class BenchCosmoSdl : public QObject
{
    Q_OBJECT
private slots:
    void flush_data();
    void flush();
    void grab();
    void eventRoundTrip();
};

void BenchCosmoSdl::flush_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("demo 520x150") << QSize(520, 150);
    QTest::newRow("1024x768") << QSize(1024, 768);
}

void BenchCosmoSdl::flush()
{
    QFETCH(QSize, size);
    CountingWindow window;
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCosmoSdlBackingStore store(&window);
    store.resize(size, QRegion());
    store.image.fill(Qt::darkMagenta);
    const QRegion region(QRect(QPoint(0, 0), size));
    QBENCHMARK {
        store.flush(&window, region, QPoint(0, 0));
    }
}

void BenchCosmoSdl::grab()
{
    CountingWindow window;
    window.resize(520, 150);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScreen *screen = window.screen();
    QBENCHMARK {
        const QPixmap pixmap = screen->grabWindow(window.winId(), 0, 0, -1, -1);
        QVERIFY(!pixmap.isNull());
    }
}

void BenchCosmoSdl::eventRoundTrip()
{
    CountingWindow window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *platformWindow = static_cast<QCosmoSdlWindow *>(window.handle());
    QBENCHMARK {
        // A hit-test notice travels the whole way but changes nothing, so every round is alike.
        SDL_Event event;
        SDL_zero(event);
        event.type = SDL_EVENT_WINDOW_HIT_TEST;
        event.window.windowID = platformWindow->sdlWindowId;
        pushSdlEvent(event);
        QCoreApplication::processEvents();
        while (!integration()->eventQueue.empty() || integration()->queuePosted)
            QCoreApplication::processEvents();
    }
}

COSMOSDL_TEST_MAIN(BenchCosmoSdl, QGuiApplication)

#include "bench_cosmosdl.moc"
