// Helpers shared by the back end's tests: programs run beside the test, and a look into the
// event queue while the Qt thread holds still.
#pragma once

#include <cosmosdltest.h>
#include <qcosmosdlwindow.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>
#include <QtGui/QBackingStore>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>
#include <QtTest/QTest>

#include <thread>

namespace BackendTest {

using namespace CosmoSdlTest;

struct Result
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
};

// The environment of a child on cosmosdl: the X11 host for an empty host, else the host that
// COSMO_HOSTOS names, with its library cache in cacheFolder.
inline QProcessEnvironment childEnvironment(const QString &host, const QString &cacheFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("cosmosdl"));
    if (!host.isEmpty()) {
        env.insert(QStringLiteral("COSMO_HOSTOS"), host);
        env.insert(QStringLiteral("TEMP"), cacheFolder);
    }
    return env;
}

inline Result run(const QString &program, const QStringList &args,
                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                  int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Result result;
    if (!process.waitForStarted(timeoutMs)) {
        result.err = process.errorString().toLocal8Bit();
        return result;
    }
    // A program still running at the deadline reads as crashed, with what it wrote so far.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.out = process.readAllStandardOutput();
        result.err = "still running after " + QByteArray::number(timeoutMs) + " ms\n"
                + process.readAllStandardError();
        return result;
    }
    result.exitCode = process.exitCode();
    result.status = process.exitStatus();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Runs an X client of the test's own X server and gives its standard output.
inline QByteArray x(const QString &program, const QStringList &args)
{
    return run(program, args).out;
}

// The window's pixels on the X server's screen, read by another client. Read through the root
// window: SDL's windows may have a colormap of their own, which the server installs only while
// they have the focus.
inline QImage xPicture(QWindow *window)
{
    const QRect area(window->mapToGlobal(QPoint()), window->size());
    const QByteArray png = x(QStringLiteral("import"),
                             { QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                               QStringLiteral("%1x%2+%3+%4").arg(area.width()).arg(area.height())
                                       .arg(area.x()).arg(area.y()),
                               QStringLiteral("+repage"), QStringLiteral("png:-") });
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

inline quint32 sdlId(QWindow *window)
{
    auto *handle = static_cast<QCosmoSdlWindow *>(window->handle());
    return handle ? handle->sdlWindowId : 0;
}

inline bool presented(quint32 id)
{
    bool result = false;
    onSdlThread([&] { result = integration()->uiThread.presentedWindows.contains(id); });
    return result;
}

inline SDL_Event userEvent(quint32 type, qint32 code = 0)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.user.code = code;
    return event;
}

inline SDL_Event windowEvent(quint32 type, quint32 windowId, qint32 data1 = 0, qint32 data2 = 0)
{
    SDL_Event event;
    SDL_zero(event);
    event.type = type;
    event.window.windowID = windowId;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

inline QList<SDL_Event> queuedEvents()
{
    std::lock_guard<std::mutex> lock(integration()->queueMutex);
    QList<SDL_Event> events;
    for (const QCosmoSdlEvent &record : integration()->eventQueue)
        events.append(record.event);
    return events;
}

// A user event no one else sends: once it has been captured, everything pushed before it has
// been through the capture too.
constexpr quint32 markerType = SDL_EVENT_USER + 0x7ff;

// Pushes the events between two markers through SDL's own queue, then waits without running
// the Qt event loop until the second marker is queued, and returns the records captured between
// the markers. The Qt thread does not take the queue meanwhile, so all of them wait in one batch.
// Fails the test when the second marker never comes: an empty list would pass every "not in the
// queue" check without checking.
inline QList<SDL_Event> captureWhileBlocked(const QList<SDL_Event> &events)
{
    static qint32 serial = 0;
    const qint32 first = ++serial;
    const qint32 last = ++serial;
    onSdlThread([&] {
        SDL_Event marker = userEvent(markerType, first);
        SDL_PushEvent(&marker);
        for (SDL_Event event : events)
            SDL_PushEvent(&event);
        marker = userEvent(markerType, last);
        SDL_PushEvent(&marker);
    });
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const QList<SDL_Event> queued = queuedEvents();
        qsizetype begin = -1;
        for (qsizetype i = 0; i < queued.size(); ++i) {
            if (queued[i].type != markerType)
                continue;
            if (queued[i].user.code == first)
                begin = i + 1;
            else if (queued[i].user.code == last && begin >= 0)
                return queued.mid(begin, i - begin);
        }
        std::this_thread::yield();
    }
    QTest::qFail("the markers around the pushed events never reached the queue", __FILE__, __LINE__);
    return {};
}

inline QList<quint32> typesOf(const QList<SDL_Event> &events)
{
    QList<quint32> types;
    for (const SDL_Event &event : events)
        types.append(event.type);
    return types;
}

// Paints one colour and counts what the toolkit delivers.
class RecordingWindow : public QRasterWindow
{
public:
    explicit RecordingWindow(QColor colour = Qt::red) : colour(colour) { }

    QColor colour;
    int exposes = 0;
    int paints = 0;
    QList<QPointF> moves;

protected:
    void exposeEvent(QExposeEvent *event) override
    {
        ++exposes;
        QRasterWindow::exposeEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), colour);
    }
    void mouseMoveEvent(QMouseEvent *event) override { moves.append(event->position()); }
};

} // namespace BackendTest
