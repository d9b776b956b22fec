// Drops from a real drag source: a small X client speaking XDND offers files or text to a
// cosmosdl window, SDL's X11 driver takes the drop and the toolkit gets it as one copy.
#include "recordingwindow.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

using namespace InputTest;
using namespace Qt::StringLiterals;

class tst_Drop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void drop_data();
    void drop();
    void leave_data();
    void leave();

private:
    QStringList runSource(const QPoint &at, const QStringList &offers,
                          const QStringList &options = {});
    bool settled();

    std::unique_ptr<RecordingWindow> window;
    QTemporaryDir dir;
};

void tst_Drop::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("XDNDSOURCE")),
             "XDNDSOURCE names the drag source helper built with the test");
    QVERIFY(dir.isValid());
    window = std::make_unique<RecordingWindow>();
    const QRect asked(100, 100, 300, 200);
    window->setGeometry(asked);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The drag source reckons the drop point from the window's position when it starts, the
    // target when the point arrives: the window must not move in between.
    const QString error = placed(window.get(), asked.topLeft());
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void tst_Drop::cleanupTestCase()
{
    window.reset();
    QTRY_VERIFY(integration()->windowMap.isEmpty());
}

void tst_Drop::init()
{
    QVERIFY(flushed(window.get()));
    window->records.clear();
}

// Runs one drag and drop of the offers (type, data, type, data, ...) onto the window's point at;
// returns the steps the source saw.
QStringList tst_Drop::runSource(const QPoint &at, const QStringList &offers,
                                const QStringList &options)
{
    QProcess source;
    source.start(qEnvironmentVariable("XDNDSOURCE"),
                 options + QStringList { QString::number(window->winId()), QString::number(at.x()),
                               QString::number(at.y()) }
                         + offers);
    if (!source.waitForStarted())
        return { u"not started"_s };
    // The event loop keeps running: the toolkit side of the drop happens meanwhile.
    if (!QTest::qWaitFor([&] { return source.state() == QProcess::NotRunning; }, 30000))
        source.kill();
    QStringList steps = QString::fromUtf8(source.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    const QString error = QString::fromLocal8Bit(source.readAllStandardError()).trimmed();
    if (!error.isEmpty())
        steps.append(error);
    return steps;
}

// A real pointer motion comes through SDL after every X event sent before it: once it has
// arrived, whatever the drop caused has been delivered. Each call moves somewhere new, since a
// move to where the pointer already is never arrives.
bool tst_Drop::settled()
{
    static int moves = 0;
    ++moves;
    const QPoint at(5 + moves % 40 * 7, 190 - moves % 3);
    if (!xdotool({ u"mousemove"_s, u"--window"_s, QString::number(window->winId()),
                   QString::number(at.x()), QString::number(at.y()) })
                 .isEmpty())
        return false;
    return QTest::qWaitFor([&] {
        for (const InputRecord &r : std::as_const(window->records)) {
            if (r.type == QEvent::MouseMove && r.position == QPointF(at))
                return true;
        }
        return false;
    });
}

void tst_Drop::drop_data()
{
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("requested");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("text");

    // File names that need escaping in a URI: the target must decode them.
    const QString first = dir.filePath(u"first file.txt"_s);
    const QString second = dir.filePath(u"zwei\u00e4.txt"_s);
    for (const QString &name : { first, second }) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString uriList = QString::fromLatin1(QUrl::fromLocalFile(first).toEncoded() + "\r\n"
                                                + QUrl::fromLocalFile(second).toEncoded() + "\r\n");
    const QString paths = first + u'\n' + second;

    QTest::newRow("two files")
            << QStringList { u"text/uri-list"_s, uriList, u"text/plain;charset=utf-8"_s, paths }
            << QPoint(37, 58) << u"text/uri-list"_s << QStringList { first, second } << QString();
    QTest::newRow("files offered after text")
            << QStringList { u"text/plain;charset=utf-8"_s, paths, u"text/uri-list"_s, uriList }
            << QPoint(250, 12) << u"text/uri-list"_s << QStringList { first, second } << QString();
    // More than three types travel in the source's type list instead of the message.
    QTest::newRow("files fourth of four types")
            << QStringList { u"text/html"_s, u"<b>files</b>"_s, u"image/png"_s, u"x"_s,
                             u"text/plain;charset=utf-8"_s, paths, u"text/uri-list"_s, uriList }
            << QPoint(150, 100) << u"text/uri-list"_s << QStringList { first, second } << QString();
    QTest::newRow("text")
            << QStringList { u"text/plain;charset=utf-8"_s, u"dropped text, \u00fcber alles"_s }
            << QPoint(1, 199) << u"text/plain;charset=utf-8"_s << QStringList()
            << u"dropped text, \u00fcber alles"_s;
}

void tst_Drop::drop()
{
    QFETCH(QStringList, offers);
    QFETCH(QPoint, at);
    QFETCH(QString, requested);
    QFETCH(QStringList, files);
    QFETCH(QString, text);

    const QStringList steps = runSource(at, offers);
    QCOMPARE(steps, (QStringList { u"aware 5"_s, u"status accepted XdndActionCopy"_s,
                                   u"request "_s + requested,
                                   u"finished accepted XdndActionCopy"_s }));

    QTRY_COMPARE(window->ofType({ QEvent::Drop }).size(), 1);
    QVERIFY(settled());
    const QList<InputRecord> r = window->ofType({ QEvent::DragEnter, QEvent::DragMove, QEvent::Drop,
                                                  QEvent::DragLeave });
    QCOMPARE(r.size(), 3);
    QCOMPARE(r[0].type, QEvent::DragEnter);
    QCOMPARE(r[1].type, QEvent::DragMove);
    QCOMPARE(r[2].type, QEvent::Drop);

    QList<QUrl> urls;
    for (const QString &f : std::as_const(files))
        urls.append(QUrl::fromLocalFile(f));
    const InputRecord &drop = r[2];
    QVERIFY(drop.hasMime);
    QCOMPARE(drop.urls, urls);
    // Without text of its own, the toolkit reads the URLs as the text.
    QMimeData urlsOnly;
    urlsOnly.setUrls(urls);
    QCOMPARE(drop.mimeText, text.isEmpty() ? urlsOnly.text() : text);
    QCOMPARE(drop.position, QPointF(at));
    QCOMPARE(drop.actions, Qt::CopyAction);
    QVERIFY(integration()->dropUrls.isEmpty());
    QVERIFY(integration()->dropText.isEmpty());
}

void tst_Drop::leave_data()
{
    QTest::addColumn<QStringList>("offers");
    QTest::addColumn<QString>("status");

    QTest::newRow("unknown types")
            << QStringList { u"image/png"_s, u"\u0089PNG"_s, u"application/x-thing"_s, u"x"_s }
            << u"status refused"_s;
    QTest::newRow("text dragged across")
            << QStringList { u"text/plain;charset=utf-8"_s, u"passing by"_s }
            << u"status accepted"_s;
}

// A drag that leaves without a drop: none of its data is dropped on the window.
void tst_Drop::leave()
{
    QFETCH(QStringList, offers);
    QFETCH(QString, status);

    const QPoint at(120, 80);
    const QStringList steps = runSource(at, offers, { u"--leave"_s });
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps[0], u"aware 5"_s);
    QVERIFY2(steps[1].startsWith(status + u' '), qPrintable(steps[1]));
    QCOMPARE(steps[2], u"left"_s);
    QVERIFY(settled());
    // Nothing reaches the window: no drop, and no drag either, since drags are only offered
    // when something is dropped.
    QCOMPARE(window->ofType({ QEvent::DragEnter, QEvent::DragMove, QEvent::Drop, QEvent::DragLeave })
                     .size(),
             0);
    QVERIFY(integration()->dropUrls.isEmpty());
    QVERIFY(integration()->dropText.isEmpty());
}

COSMOSDL_TEST_MAIN(tst_Drop, QGuiApplication)

#include "tst_drop.moc"
