// Windows paths from the environment turned into the runtime's path form.
#include <qcosmosdlintegration.h>

#include <QtTest/QTest>

using namespace Qt::StringLiterals;

class tst_CosmoPath : public QObject
{
    Q_OBJECT

private slots:
    void pathForm_data();
    void pathForm();
};

void tst_CosmoPath::pathForm_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("drive and folder") << u"C:\\Windows"_s << u"/C/Windows"_s;
    QTest::newRow("lower-case drive kept")
            << u"c:\\Users\\someone\\AppData\\Local"_s << u"/c/Users/someone/AppData/Local"_s;
    // Two characters are enough for a drive, and no slash is added at the end.
    QTest::newRow("drive only") << u"C:"_s << u"/C"_s;
    QTest::newRow("drive root") << u"C:\\"_s << u"/C/"_s;
    QTest::newRow("forward slashes") << u"D:/data/x"_s << u"/D/data/x"_s;
    // The second character is a backslash, not a colon, so only the separators turn.
    QTest::newRow("unc path") << u"\\\\server\\share\\dir"_s << u"//server/share/dir"_s;
    QTest::newRow("runtime form already") << u"/C/Windows"_s << u"/C/Windows"_s;
    QTest::newRow("relative") << u"relative\\dir"_s << u"relative/dir"_s;
    // Too short to hold a drive colon, so it comes back as it went in.
    QTest::newRow("one character") << u"C"_s << u"C"_s;
    // A null string compares equal to an empty one, so this row accepts either.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("trailing and repeated separators kept")
            << u"E:\\a\\\\b\\..\\.\\"_s << u"/E/a//b/.././"_s;
    // The colon marks a drive only as the second character; here it is the third and stays.
    QTest::newRow("colon elsewhere") << u"ab:c\\d"_s << u"ab:c/d"_s;
    QTest::newRow("no letter check") << u"1:\\x"_s << u"/1/x"_s;
}

void tst_CosmoPath::pathForm()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(QCosmoSdlX11::qcosmosdlCosmoPath(input), expected);
}

QTEST_APPLESS_MAIN(tst_CosmoPath)
#include "tst_cosmopath.moc"
