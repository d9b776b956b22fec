// One program for the side-by-side figures of benchmarks/backends.py: it runs on whatever back end
// QT_QPA_PLATFORM names (the toolkit's xcb, or cosmosdl in either host build) and prints one line
// of results.
//   bench_backends repaint W H SECONDS   full repaints of a W x H window without pause
//   bench_backends startup               exits once the first frame has been flushed
//   bench_backends churn SECONDS         opens and closes windows and popups beside a repainting one
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QtPlugin>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>

#include <cstdio>
#include <functional>
#include <memory>

Q_IMPORT_PLUGIN(QCosmoSdlIntegrationPlugin)

namespace {

// Resident set size now, in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Paints its whole area in alternating colours and, while running, asks for the next frame
// right away.
class RepaintingWindow : public QRasterWindow
{
public:
    bool running = true;
    qint64 frames = 0;
    std::function<void()> firstFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), (frames & 1) ? Qt::darkCyan : Qt::darkMagenta);
        if (frames++ == 0 && firstFrame)
            QTimer::singleShot(0, this, firstFrame);
        if (running)
            update();
    }
};

class PlainWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::gray); }
};

int repaint(int width, int height, double seconds)
{
    RepaintingWindow window;
    window.resize(width, height);
    QElapsedTimer clock;
    qint64 startFrames = 0;
    // Counting starts with the second frame, once the window is mapped and sized.
    window.firstFrame = [&] {
        startFrames = window.frames;
        clock.start();
        QTimer::singleShot(int(seconds * 1000), &window, [&] {
            window.running = false;
            const double elapsed = clock.nsecsElapsed() / 1e9;
            std::printf("frames %lld seconds %.3f fps %.1f size %dx%d\n",
                        static_cast<long long>(window.frames - startFrames), elapsed,
                        (window.frames - startFrames) / elapsed, window.width(), window.height());
            QGuiApplication::quit();
        });
    };
    window.show();
    return QGuiApplication::exec();
}

int startup()
{
    RepaintingWindow window;
    window.running = false;
    window.resize(520, 150);
    window.firstFrame = [] { QGuiApplication::quit(); };
    window.show();
    return QGuiApplication::exec();
}

int churn(double seconds)
{
    RepaintingWindow busy;
    busy.resize(520, 150);
    busy.setPosition(0, 0);
    busy.show();

    qint64 rounds = 0;
    long residentAfterWarmUp = -1;
    QElapsedTimer clock;
    clock.start();
    QTimer timer;
    // One round: a top-level window and a popup on it are made, shown, resized, hidden and
    // deleted.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto top = std::make_unique<PlainWindow>();
        top->setGeometry(600, 100 + int(rounds % 7) * 20, 300, 200);
        top->show();
        auto popup = std::make_unique<PlainWindow>();
        popup->setFlags(Qt::Popup);
        popup->setTransientParent(top.get());
        popup->setGeometry(650, 150, 120, 160);
        popup->show();
        top->resize(320 + int(rounds % 5) * 10, 220);
        popup->resize(140, 120);
        popup->hide();
        top->hide();
        popup.reset();
        top.reset();
        ++rounds;
        const qint64 elapsed = clock.elapsed();
        if (residentAfterWarmUp < 0 && elapsed >= seconds * 100) // the first tenth
            residentAfterWarmUp = residentKiB();
        if (elapsed >= seconds * 1000) {
            timer.stop();
            busy.running = false;
            std::printf("rounds %lld seconds %.3f warm %ld end %ld frames %lld\n",
                        static_cast<long long>(rounds), elapsed / 1000.0, residentAfterWarmUp,
                        residentKiB(), static_cast<long long>(busy.frames));
            QGuiApplication::quit();
        }
    });
    timer.start(2);
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    const QString mode = args.value(1);
    if (mode == u"repaint" && args.size() == 5)
        return repaint(args[2].toInt(), args[3].toInt(), args[4].toDouble());
    if (mode == u"startup")
        return startup();
    if (mode == u"churn" && args.size() == 3)
        return churn(args[2].toDouble());
    std::fprintf(stderr, "usage: %s repaint W H SECONDS | startup | churn SECONDS\n", argv[0]);
    return 2;
}
