// URLs handed to the desktop's handler. The handler is a stand-in xdg-open, found first in PATH,
// that records the arguments it was started with.
#include "cosmosdltest.h"

#include <qcosmosdlservices.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtTest/QTest>

#include <sys/stat.h>

using namespace CosmoSdlTest;
using namespace Qt::StringLiterals;

namespace {

// Made before main, so SDL and everything it starts see the stand-in first in PATH.
struct Handler
{
    Handler()
    {
        const QString script = dir.filePath(u"xdg-open"_s);
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(script));
        // One line per argument, then an end mark, so a reader never sees half a call.
        file.write("#!/bin/sh\n"
                   "dir=$(dirname \"$0\")\n"
                   "{ printf 'arg:%s\\n' \"$@\"; echo end; } >>\"$dir/calls\"\n"
                   "[ -e \"$dir/refuse\" ] && exit 1\n"
                   "exit 0\n");
        file.close();
        ::chmod(QFile::encodeName(script).constData(), 0755);
        qputenv("PATH", QFile::encodeName(dir.path()) + ':' + qgetenv("PATH"));
    }

    QByteArray calls() const
    {
        QFile file(dir.filePath(u"calls"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void reset() const { QFile::remove(dir.filePath(u"calls"_s)); }
    void setRefusing(bool refusing) const
    {
        QFile flag(dir.filePath(u"refuse"_s));
        if (refusing)
            flag.open(QIODevice::WriteOnly);
        else
            flag.remove();
    }

    QTemporaryDir dir;
} handler;

} // namespace

class tst_Urls : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void urlReachesHandlerEncoded_data();
    void urlReachesHandlerEncoded();
    void refusingHandler();
    void emptyUrl();
};

void tst_Urls::init()
{
    handler.reset();
    handler.setRefusing(false);
}

void tst_Urls::urlReachesHandlerEncoded_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("received");
    QTest::newRow("web") << QUrl(u"https://example.org/docs?x=1#top"_s)
                         << QByteArray("https://example.org/docs?x=1#top");
    QTest::newRow("spaces") << QUrl(u"https://example.org/a b/c d?q=e f"_s)
                            << QByteArray("https://example.org/a%20b/c%20d?q=e%20f");
    QTest::newRow("non-ascii") << QUrl(u"https://example.org/grüße?q=日本"_s)
                               << QByteArray("https://example.org/gr%C3%BC%C3%9Fe?q=%E6%97%A5%E6%9C%AC");
    QTest::newRow("non-ascii host") << QUrl(u"https://bücher.example/"_s)
                                    << QByteArray("https://xn--bcher-kva.example/");
    QTest::newRow("mail") << QUrl(u"mailto:jörg@example.org?subject=Hallo Welt"_s)
                          << QByteArray("mailto:j%C3%B6rg@example.org?subject=Hallo%20Welt");
    // Local files take the document path of the services.
    QTest::newRow("local file") << QUrl::fromLocalFile(u"/tmp/a b/ü.txt"_s)
                                << QByteArray("file:///tmp/a%20b/%C3%BC.txt");
}

void tst_Urls::urlReachesHandlerEncoded()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, received);
    QVERIFY(QDesktopServices::openUrl(url));
    // SDL does not wait for the handler to finish.
    QTRY_COMPARE(handler.calls(), "arg:" + received + "\nend\n");
}

void tst_Urls::refusingHandler()
{
    // SDL starts xdg-open in a grandchild and waits only until it has been started, so a
    // handler that refuses the URL still counts as accepted.
    handler.setRefusing(true);
    QVERIFY(QDesktopServices::openUrl(QUrl(u"https://example.org/refused"_s)));
    QTRY_COMPARE(handler.calls(), "arg:https://example.org/refused\nend\n");
}

void tst_Urls::emptyUrl()
{
    QPlatformServices *services = integration()->services();
    QVERIFY(services->openUrl(QUrl()));
    QTRY_COMPARE(handler.calls(), "arg:\nend\n");
}

COSMOSDL_TEST_MAIN(tst_Urls, QGuiApplication)
#include "tst_urls.moc"
