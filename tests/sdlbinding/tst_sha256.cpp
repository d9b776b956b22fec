/*
 * Checks the SHA-256 code behind QCosmoSdlSha256 with data rows that run the same messages through
 * both the processor and the portable implementation. Each row carries a buffer, a start offset
 * and the expected digest, which comes from QCryptographicHash or is written out as a constant. A
 * separate test compares the run-time choice of the fast path with the features Linux lists in
 * /proc/cpuinfo.
 */
#include <sdlbinding/qcosmosdlsha256.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

using namespace Qt::StringLiterals;
using namespace QCosmoSdlWin;

using Implementation = QCosmoSdlSha256::Implementation;

namespace {

// The same bytes on every run, each position different enough that a word or byte taken from
// the wrong place changes the digest.
QByteArray pseudoRandom(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.generate());
    return bytes;
}

QByteArray reference(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

class tst_Sha256 : public QObject
{
    Q_OBJECT

private slots:
    void digest_data();
    void digest();
    void processorDetection();
};

void tst_Sha256::digest_data()
{
    // Each row below must stream its values in this order and with these exact types; digest()
    // fetches them by these names.
    QTest::addColumn<Implementation>("implementation");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QByteArray>("expected");

    const std::pair<Implementation, const char *> implementations[] = {
        { Implementation::Processor, "processor" },
        { Implementation::Portable, "portable" },
    };
    // Padding adds at least nine bytes, a marker and an eight-byte length: 55 + 9 = 64 fills one
    // block, 56 + 9 = 65 needs a second.
    for (const auto &[implementation, name] : implementations) {
        // The padding takes one block up to 55 bytes after the last whole block, two from 56.
        for (qsizetype size : { 0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000 }) {
            // The seed varies with the size, so a shorter message is not just a prefix of a longer
            // one.
            const QByteArray data = pseudoRandom(size, quint32(size) + 1);
            QTest::addRow("%s: %lld bytes", name, qlonglong(size))
                    << implementation << data << qsizetype(0) << reference(data);
        }
        // The extra 21 bytes leave a partial block after the whole ones.
        const QByteArray large = pseudoRandom(3 * 1024 * 1024 + 21, 7);
        QTest::addRow("%s: 3 MiB", name) << implementation << large << qsizetype(0)
                                         << reference(large);
        // An odd start makes every load of the message unaligned.
        QTest::addRow("%s: odd start", name) << implementation << large << qsizetype(1)
                                             << reference(QByteArrayView(large).sliced(1));
        QTest::addRow("%s: odd start, short", name)
                << implementation << large.left(200) << qsizetype(3)
                << reference(QByteArrayView(large).sliced(3, 197));
        // These two digests are constants, so they do not depend on QCryptographicHash being
        // right.
        QTest::addRow("%s: abc", name)
                << implementation << "abc"_ba << qsizetype(0)
                << QByteArray::fromHex(
                           "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        QTest::addRow("%s: two-block message", name)
                << implementation
                << "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"_ba << qsizetype(0)
                << QByteArray::fromHex(
                           "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    }
}

void tst_Sha256::digest()
{
    QFETCH(Implementation, implementation);
    QFETCH(QByteArray, data);
    QFETCH(qsizetype, offset);
    QFETCH(QByteArray, expected);

    // Only the processor rows are skipped; the portable ones run on every machine.
    if (implementation == Implementation::Processor && !QCosmoSdlSha256::processorSupported())
        QSKIP("this processor lacks the SHA extensions (sha_ni) or SSE4.1/SSSE3");

    // The view shares the buffer of data, so the offset survives as a real address offset.
    const QByteArrayView view = QByteArrayView(data).sliced(offset);
    // An odd offset gives an odd address only if the buffer starts at an even one.
    if (offset % 2)
        QVERIFY(quintptr(view.data()) % 2 != 0);
    QCOMPARE(QCosmoSdlSha256::hash(view, implementation).toHex(), expected.toHex());
}

// The fast path is taken wherever the processor has it, not only where it is asked for.
void tst_Sha256::processorDetection()
{
    QFile cpuinfo(u"/proc/cpuinfo"_s);
    if (!cpuinfo.open(QIODevice::ReadOnly | QIODevice::Text))
        QSKIP("/proc/cpuinfo cannot be read: the processor's features are not known");
    const QString text = QString::fromLatin1(cpuinfo.readAll());
    // The first match is taken, so the first processor listed stands for all.
    const QRegularExpressionMatch flags =
            QRegularExpression(u"^flags\\s*:(.*)$"_s, QRegularExpression::MultilineOption)
                    .match(text);
    if (!flags.hasMatch())
        QSKIP("/proc/cpuinfo lists no flags on this architecture");
    // Splitting into words makes the lookups below match whole names, not parts of longer ones.
    const QStringList features = flags.captured(1).split(u' ', Qt::SkipEmptyParts);
    const bool expected = features.contains(u"sha_ni"_s) && features.contains(u"sse4_1"_s)
            && features.contains(u"ssse3"_s);
    // Equality catches both a missed feature and one wrongly reported.
    QCOMPARE(QCosmoSdlSha256::processorSupported(), expected);
}

QTEST_GUILESS_MAIN(tst_Sha256)
#include "tst_sha256.moc"
