// Plain text across the system clipboard between the application and another program (xclip),
// and the application's own data kept whole while it owns the clipboard.
#include "cosmosdltest.h"

#include <qcosmosdlclipboard.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtGui/QClipboard>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using namespace CosmoSdlTest;
using namespace Qt::StringLiterals;

namespace {

struct XclipResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

XclipResult xclip(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess process;
    // xclip -i stays behind as the selection's owner; its output must not hold up the test.
    if (args.contains("-i"_L1))
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(u"xclip"_s, args);
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    XclipResult result;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray readWithXclip()
{
    return xclip({ u"-selection"_s, u"clipboard"_s, u"-o"_s, u"-t"_s, u"UTF8_STRING"_s }).out;
}

void writeWithXclip(const QByteArray &utf8)
{
    xclip({ u"-selection"_s, u"clipboard"_s, u"-i"_s, u"-t"_s, u"UTF8_STRING"_s }, utf8);
}

QString largeText()
{
    // 1 MiB of UTF-8 that is not one repeated byte, with a marker at each end. Made once: the
    // rows of several tests share it.
    static const QString text = [] {
        const QString begin = u"begin:"_s;
        const QString line = u"Zeile ä ö ü 0123456789 abcdefghijklmnopqrstuvwxyz ∑ 漢字\n"_s;
        const qsizetype lineBytes = line.toUtf8().size();
        const qsizetype lines =
                (1024 * 1024 - begin.toUtf8().size() + lineBytes - 1) / lineBytes;
        return begin + line.repeated(lines) + u":end"_s;
    }();
    return text;
}

// SDL's connection to the X server.
Display *sdlDisplay()
{
    Display *display = nullptr;
    onSdlThread([&] {
        SDL_Window *probe = SDL_CreateWindow("probe", 1, 1, SDL_WINDOW_HIDDEN);
        if (!probe)
            return;
        display = static_cast<Display *>(SDL_GetPointerProperty(
                SDL_GetWindowProperties(probe), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
        SDL_DestroyWindow(probe);
    });
    return display;
}

constexpr quint32 markerType = SDL_EVENT_USER + 0x7fe;

bool markerQueued(qint32 code)
{
    std::lock_guard<std::mutex> lock(integration()->queueMutex);
    for (const QCosmoSdlEvent &record : integration()->eventQueue) {
        if (record.event.type == markerType && record.event.user.code == code)
            return true;
    }
    return false;
}

// Every clipboard update that the X server has caused so far has reached the application. A
// round trip makes SDL read all the X server sent before it, which SDL turns into its events
// before it runs the next hand-over; that one puts a marker behind them, and once the Qt thread
// has handled its queue up to the marker, the updates before it have been handled too.
bool drained(Display *display)
{
    static qint32 serial = 0;
    const qint32 code = ++serial;
    onSdlThread([&] { XSync(display, False); });
    onSdlThread([&] {
        SDL_Event marker;
        SDL_zero(marker);
        marker.type = markerType;
        marker.user.code = code;
        SDL_PushEvent(&marker);
    });
    // The Qt thread does not take its queue meanwhile, so the marker cannot pass unseen.
    const QDeadlineTimer deadline(10000);
    while (!markerQueued(code)) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return QTest::qWaitFor([&] { return !markerQueued(code); });
}

// Waits, without handling the application's queue, until SDL has captured a clipboard update of
// another program.
bool takeoverQueued()
{
    const QDeadlineTimer deadline(10000);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(integration()->queueMutex);
            for (const QCosmoSdlEvent &record : integration()->eventQueue) {
                if (record.event.type == SDL_EVENT_CLIPBOARD_UPDATE && !record.event.clipboard.owner)
                    return true;
            }
        }
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
}

// Holds SDL's notice that the application owns the clipboard, once armed, until another program
// has taken the clipboard over: SDL then reads it as late as a busy SDL thread would. Every
// event goes on to the plugin's own hook.
struct OwnNoticeHold
{
    int noticeType = -1;
    Atom clipboard = None;
    Window applicationWindow = None;
    std::atomic<bool> armed{ false };
    std::atomic<bool> held{ false };
};

bool holdOwnNotice(void *data, XEvent *event)
{
    auto *hold = static_cast<OwnNoticeHold *>(data);
    const auto *notice = reinterpret_cast<const XFixesSelectionNotifyEvent *>(event);
    if (hold->armed && event->type == hold->noticeType
        && notice->subtype == XFixesSetSelectionOwnerNotify && notice->selection == hold->clipboard
        && notice->owner == hold->applicationWindow) {
        hold->armed = false;
        const QDeadlineTimer deadline(20000);
        while (XGetSelectionOwner(event->xany.display, hold->clipboard) == hold->applicationWindow
               && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        hold->held = !deadline.hasExpired();
    }
    return qcosmosdlX11EventHook(nullptr, event);
}

} // namespace

class tst_Clipboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void textReachesOtherProgram_data();
    void textReachesOtherProgram();
    void textFromOtherProgramIsAnnounced_data();
    void textFromOtherProgramIsAnnounced();
    void ownDataStaysWhole();
    void settingTheOwnedDataAgainKeepsIt();
    void takeoverOlderThanTheApplicationsDataIsStale();
    void clearingGivesUpOwnership();
    void emptyTextClearsSystemClipboard();
    void dataWithoutItsOwnText_data();
    void dataWithoutItsOwnText();
    void transferGivenUpEnds_data();
    void transferGivenUpEnds();
    void onlyTheClipboardMode();

private:
    QClipboard *clipboard = nullptr;
    Display *display = nullptr;
    OwnNoticeHold hold;
};

void tst_Clipboard::initTestCase()
{
    clipboard = QGuiApplication::clipboard();
    QVERIFY(clipboard);
    display = sdlDisplay();
    QVERIFY(display);
    int errorBase = 0;
    QVERIFY(XFixesQueryExtension(display, &hold.noticeType, &errorBase));
    hold.noticeType += XFixesSelectionNotify;
    clipboard->setText(u"owner"_s);
    onSdlThread([&] {
        hold.clipboard = XInternAtom(display, "CLIPBOARD", False);
        hold.applicationWindow = XGetSelectionOwner(display, hold.clipboard);
        SDL_SetX11EventHook(holdOwnNotice, &hold);
    });
    QVERIFY(hold.applicationWindow != None);
}

void tst_Clipboard::cleanupTestCase()
{
    onSdlThread([] { qcosmosdlInstallX11EventHook(); });
}

void tst_Clipboard::cleanup()
{
    // Leave the application as owner so no xclip lingers between tests.
    clipboard->setText(u"cleanup"_s);
    QTRY_COMPARE(readWithXclip(), "cleanup");
}

void tst_Clipboard::textReachesOtherProgram_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << u"hello from the application"_s;
    QTest::newRow("non-ascii") << u"Grüße — žluťoučký kůň, 日本語, 🙂"_s;
    QTest::newRow("1 MiB") << largeText();
}

void tst_Clipboard::textReachesOtherProgram()
{
    QFETCH(QString, text);
    QSignalSpy changed(clipboard, &QClipboard::changed);
    clipboard->setText(text);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QClipboard::Mode>(), QClipboard::Clipboard);
    QVERIFY(clipboard->ownsClipboard());
    QCOMPARE(QString::fromUtf8(readWithXclip()), text);
    // The echo of the application's own write announces nothing more.
    QVERIFY(drained(display));
    QCOMPARE(clipboard->text(), text);
    QVERIFY(clipboard->ownsClipboard());
    QCOMPARE(changed.size(), 1);
}

void tst_Clipboard::textFromOtherProgramIsAnnounced_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ownNoticeLate"); // SDL reads the notice of the application's own
                                             // publication after the other program's takeover
    QTest::newRow("ascii") << u"hello from the application"_s << false;
    QTest::newRow("non-ascii") << u"Grüße — žluťoučký kůň, 日本語, 🙂"_s << false;
    QTest::newRow("1 MiB") << largeText() << false;
    QTest::newRow("ascii, own notice read late") << u"hello from the application"_s << true;
    QTest::newRow("1 MiB, own notice read late") << largeText() << true;
}

void tst_Clipboard::textFromOtherProgramIsAnnounced()
{
    QFETCH(QString, text);
    QFETCH(bool, ownNoticeLate);
    QVERIFY(drained(display));
    hold.held = false;
    hold.armed = ownNoticeLate;
    clipboard->setText(u"owned by the application"_s);
    QSignalSpy changed(clipboard, &QClipboard::changed);
    QSignalSpy dataChanged(clipboard, &QClipboard::dataChanged);

    writeWithXclip(text.toUtf8());
    QTRY_COMPARE(dataChanged.size(), 1);
    QCOMPARE(hold.held.load(), ownNoticeLate);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QClipboard::Mode>(), QClipboard::Clipboard);
    QVERIFY(!clipboard->ownsClipboard());
    const QMimeData *data = clipboard->mimeData();
    QVERIFY(data);
    QCOMPARE(data->text(), text);
    // Reading again with the text unchanged hands back the same mirror.
    QCOMPARE(clipboard->mimeData(), data);
    QCOMPARE(data->text(), text);
    QVERIFY(drained(display));
    QCOMPARE(dataChanged.size(), 1);
    QCOMPARE(changed.size(), 1);
}

void tst_Clipboard::ownDataStaysWhole()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(0xff336699);
    auto *data = new QMimeData;
    data->setText(u"text part"_s);
    data->setImageData(image);
    data->setData(u"application/x-cosmo-record"_s, QByteArray("\x00\x01\x02record", 9));
    data->setHtml(u"<b>text part</b>"_s);

    clipboard->setMimeData(data);
    QCOMPARE(readWithXclip(), "text part");
    QCOMPARE(clipboard->mimeData(), data);
    QCOMPARE(data->imageData().value<QImage>(), image);
    QCOMPARE(data->data(u"application/x-cosmo-record"_s), QByteArray("\x00\x01\x02record", 9));
    QCOMPARE(data->html(), u"<b>text part</b>"_s);

    // Another program taking the clipboard drops the application's data.
    QSignalSpy changed(clipboard, &QClipboard::changed);
    writeWithXclip("taken over");
    QTRY_COMPARE(changed.size(), 1);
    const QMimeData *mirror = clipboard->mimeData();
    QVERIFY(mirror != data);
    QCOMPARE(mirror->text(), u"taken over"_s);
    QCOMPARE(mirror->formats(), QStringList{ u"text/plain"_s });
}

void tst_Clipboard::settingTheOwnedDataAgainKeepsIt()
{
    auto *data = new QMimeData;
    data->setText(u"set twice"_s);
    data->setData(u"application/x-cosmo-record"_s, "record");
    clipboard->setMimeData(data);
    QCOMPARE(readWithXclip(), "set twice");
    // Changed meanwhile by the application, and published again.
    data->setText(u"set twice, changed"_s);
    const QPointer<QMimeData> guard(data);
    QSignalSpy changed(clipboard, &QClipboard::changed);
    clipboard->setMimeData(data);
    QVERIFY(guard);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(clipboard->mimeData(), data);
    QCOMPARE(data->data(u"application/x-cosmo-record"_s), QByteArray("record"));
    QCOMPARE(readWithXclip(), "set twice, changed");
    QVERIFY(drained(display));
    QVERIFY(guard);
    QVERIFY(clipboard->ownsClipboard());
}

// Another program takes the clipboard, and the application sets its data before it has heard of
// that: the application's data is the newer one and stays, on the system clipboard too.
void tst_Clipboard::takeoverOlderThanTheApplicationsDataIsStale()
{
    clipboard->setText(u"first"_s);
    QCOMPARE(readWithXclip(), "first");
    QVERIFY(drained(display));

    writeWithXclip("taken over");
    QVERIFY(takeoverQueued());
    auto *data = new QMimeData;
    data->setText(u"newer"_s);
    data->setData(u"application/x-cosmo-record"_s, "record");
    const QPointer<QMimeData> guard(data);
    clipboard->setMimeData(data);
    QVERIFY(drained(display));

    QVERIFY(guard);
    QVERIFY(clipboard->ownsClipboard());
    QCOMPARE(clipboard->mimeData(), data);
    QCOMPARE(data->formats(), (QStringList{ u"text/plain"_s, u"application/x-cosmo-record"_s }));
    QCOMPARE(readWithXclip(), "newer");

    // A takeover after the application's data still takes it.
    QSignalSpy changed(clipboard, &QClipboard::changed);
    writeWithXclip("taken over again");
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY(!guard);
    QVERIFY(!clipboard->ownsClipboard());
    QCOMPARE(clipboard->text(), u"taken over again"_s);
}

void tst_Clipboard::clearingGivesUpOwnership()
{
    clipboard->setText(u"to be cleared"_s);
    QCOMPARE(readWithXclip(), "to be cleared");
    QSignalSpy changed(clipboard, &QClipboard::changed);

    clipboard->setMimeData(nullptr);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!clipboard->ownsClipboard());
    const XclipResult read = xclip({ u"-selection"_s, u"clipboard"_s, u"-o"_s });
    QCOMPARE(read.exitCode, 1);
    QCOMPARE(read.out, QByteArray());
    const QMimeData *mirror = clipboard->mimeData();
    QVERIFY(mirror);
    QVERIFY(!mirror->hasText());
    QVERIFY(mirror->formats().isEmpty());
}

void tst_Clipboard::emptyTextClearsSystemClipboard()
{
    // SDL 3.4 clears the clipboard for an empty text rather than publishing one.
    clipboard->setText(u"before"_s);
    QCOMPARE(readWithXclip(), "before");
    clipboard->setText(QString());
    QVERIFY(clipboard->ownsClipboard());
    QCOMPARE(xclip({ u"-selection"_s, u"clipboard"_s, u"-o"_s }).exitCode, 1);
    QCOMPARE(clipboard->text(), QString());
}

void tst_Clipboard::dataWithoutItsOwnText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("systemText"); // null: no text on the system clipboard
    QTest::newRow("image only") << u"image"_s << QByteArray();
    // The toolkit offers URLs as text as well: other programs get them, each on a line.
    QTest::newRow("URLs only") << u"urls"_s
                               << QByteArray("file:///tmp/one file.txt\nhttps://example.org/x\n");
    QTest::newRow("empty text beside an image") << u"empty text"_s << QByteArray();
}

// Data that brings no text of its own replaces what the system clipboard held, and the
// application keeps all of it.
void tst_Clipboard::dataWithoutItsOwnText()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, systemText);
    clipboard->setText(u"before"_s);
    QCOMPARE(readWithXclip(), "before");
    QVERIFY(drained(display));

    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(0xff336699);
    const QList<QUrl> urls{ QUrl::fromLocalFile(u"/tmp/one file.txt"_s),
                            QUrl(u"https://example.org/x"_s) };
    auto *data = new QMimeData;
    if (kind == "urls"_L1)
        data->setUrls(urls);
    else
        data->setImageData(image);
    if (kind == "empty text"_L1)
        data->setText(QString());
    const QStringList formats = data->formats();
    const QPointer<QMimeData> guard(data);
    QSignalSpy changed(clipboard, &QClipboard::changed);

    clipboard->setMimeData(data);
    QCOMPARE(changed.size(), 1);
    const XclipResult read = xclip({ u"-selection"_s, u"clipboard"_s, u"-o"_s });
    if (systemText.isNull()) {
        QCOMPARE(read.exitCode, 1);
        QCOMPARE(read.out, QByteArray());
    } else {
        QCOMPARE(read.out, systemText);
    }

    // Also once SDL's word of the change has come back.
    QVERIFY(drained(display));
    QVERIFY(guard);
    QVERIFY(clipboard->ownsClipboard());
    QCOMPARE(clipboard->mimeData(), data);
    QCOMPARE(data->formats(), formats);
    if (kind == "urls"_L1)
        QCOMPARE(data->urls(), urls);
    else
        QCOMPARE(data->imageData().value<QImage>(), image);
    QCOMPARE(changed.size(), 1);
}

void tst_Clipboard::transferGivenUpEnds_data()
{
    QTest::addColumn<QString>("text"); // of the program that does not answer in time
    QTest::addColumn<QString>("next"); // of the program that takes the clipboard after it
    QTest::newRow("1 MiB given up, 1 MiB next") << largeText() << u"next "_s + largeText();
    QTest::newRow("1 MiB given up, short next") << largeText() << u"next"_s;
    QTest::newRow("short given up, 1 MiB next") << u"short"_s << u"next "_s + largeText();
}

// SDL gives up on a program that does not answer within a second. The program answers later
// all the same, and a text in pieces waits for SDL to take each piece: it must end, and none of
// it may pass for the text of the program that owns the clipboard next.
void tst_Clipboard::transferGivenUpEnds()
{
    QFETCH(QString, text);
    QFETCH(QString, next);
    QVERIFY(drained(display));
    clipboard->setText(u"owned by the application"_s);
    QSignalSpy dataChanged(clipboard, &QClipboard::dataChanged);
    // In the foreground, so that it can be held still as a busy program is.
    QProcess slow;
    slow.setStandardOutputFile(QProcess::nullDevice());
    slow.setStandardErrorFile(QProcess::nullDevice());
    slow.start(u"xclip"_s,
               { u"-quiet"_s, u"-selection"_s, u"clipboard"_s, u"-i"_s, u"-t"_s,
                 u"UTF8_STRING"_s });
    slow.write(text.toUtf8());
    slow.closeWriteChannel();
    QTRY_COMPARE(dataChanged.size(), 1);
    QCOMPARE(::kill(slow.processId(), SIGSTOP), 0);
    // SDL's read ends without the text: SDL has taken the clipboard over, with nothing in it.
    QCOMPARE(clipboard->text(), QString());
    QCOMPARE(::kill(slow.processId(), SIGCONT), 0);
    // Having lost the clipboard, xclip ends once its transfer is over.
    QVERIFY2(slow.waitForFinished(20000), "the program still waits to hand over its text");

    writeWithXclip(next.toUtf8());
    QTRY_COMPARE(dataChanged.size(), 2);
    QCOMPARE(clipboard->text(), next);
}

void tst_Clipboard::onlyTheClipboardMode()
{
    QVERIFY(!clipboard->supportsSelection());
    QVERIFY(!clipboard->supportsFindBuffer());

    clipboard->setText(u"clipboard text"_s);
    QSignalSpy changed(clipboard, &QClipboard::changed);
    clipboard->setText(u"selection text"_s, QClipboard::Selection);
    clipboard->setText(u"find text"_s, QClipboard::FindBuffer);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(readWithXclip(), "clipboard text");
    QCOMPARE(clipboard->mimeData(QClipboard::Selection), nullptr);
    QCOMPARE(clipboard->mimeData(QClipboard::FindBuffer), nullptr);

    // Another program's primary selection stays out of the application.
    xclip({ u"-selection"_s, u"primary"_s, u"-i"_s }, "primary text");
    QCOMPARE(clipboard->text(QClipboard::Selection), QString());
    QCOMPARE(clipboard->text(), u"clipboard text"_s);

    QCosmoSdlClipboard *platform = integration()->clipboardInstance.get();
    QVERIFY(platform);
    QVERIFY(!platform->supportsMode(QClipboard::Selection));
    QVERIFY(!platform->ownsMode(QClipboard::Selection));
    QVERIFY(platform->ownsMode(QClipboard::Clipboard));
}

COSMOSDL_TEST_MAIN(tst_Clipboard, QGuiApplication)
#include "tst_clipboard.moc"
