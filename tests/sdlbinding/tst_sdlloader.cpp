#include "sdlbindingtest.h"

#include <qcosmosdlintegration.h>
#include <sdlbinding/qcosmosdlloadlibrary_p.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <cosmo.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace QCosmoSdlWin;

namespace {

QString digestDigits(const QByteArray &content)
{
    return QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

quint64 inode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The environment of one loader start; restores what it changed.
class Environment
{
public:
    Environment()
    {
        for (const char *name : { "COSMOSDL_LIBRARY", "LOCALAPPDATA", "TEMP" }) {
            saved.append({ name, qgetenv(name), qEnvironmentVariableIsSet(name) });
            qunsetenv(name);
        }
    }
    ~Environment()
    {
        for (const auto &[name, value, set] : saved) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        __hostos = hostos;
    }

private:
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved;
    int hostos = __hostos;
};

} // namespace

class tst_SdlLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failures_data();
    void failures();
    void extraction();
    void cacheFileReplaced_data();
    void cacheFileReplaced();
    void cacheFileCannotBeReplaced();
    void temporaryFileCannotBeWritten();
    void missingMember();
    void starts_data();
    void starts();
    void concurrentStarts();
    void requiredFunctionsAreTheCalledOnes();

private:
    QString member(const QTemporaryDir &dir, const QByteArray &content);
    QProcess::ExitStatus runProbe(QProcess &probe, const QProcessEnvironment &env);
};

void tst_SdlLoader::initTestCase()
{
    QVERIFY2(IsWindows(), "the test runs with COSMO_HOSTOS=windows");
    QVERIFY(!sdlbindingLibrary(u"fakesdl_3004022"_s).isEmpty());
}

QString tst_SdlLoader::member(const QTemporaryDir &dir, const QByteArray &content)
{
    const QString path = dir.filePath(u"SDL3.dll"_s);
    return writeFile(path, content) ? path : QString();
}

void tst_SdlLoader::failures_data()
{
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("library"); // COSMOSDL_LIBRARY: a test library's key or a path
    QTest::addColumn<QString>("temp");    // "file": TEMP names a plain file, LOCALAPPDATA empty
    QTest::addColumn<QString>("warning"); // %1: the library's path
    QTest::addColumn<QString>("error");

    QTest::newRow("not a Windows host") << false << u"fakesdl_3004022"_s << QString() << QString()
                                        << u"only implemented for Windows so far"_s;
    QTest::newRow("library cannot be opened")
            << true << u"/nonexistent/SDL3.dll"_s << QString() << QString()
            << u"cannot load /nonexistent/SDL3.dll: /nonexistent/SDL3.dll: cannot open shared "
               "object file: No such file or directory"_s;
    QTest::newRow("version 2999999") << true << u"fakesdl_2999999"_s << QString() << QString()
                                     << u"%1 is not SDL 3"_s;
    QTest::newRow("version 4000000") << true << u"fakesdl_4000000"_s << QString() << QString()
                                     << u"%1 is not SDL 3"_s;
    QTest::newRow("no SDL_GetVersion")
            << true << u"fakesdl_noversion"_s << QString()
            << u"cosmosdl: %1 lacks 1 SDL functions, e.g. SDL_GetVersion"_s
            << u"%1 is not SDL 3"_s;
    QTest::newRow("lacks a function the plugin calls")
            << true << u"fakesdl_lacksrequired"_s << QString()
            << u"cosmosdl: %1 lacks 2 SDL functions, e.g. SDL_WaitEvent"_s
            << u"%1 lacks SDL_WaitEvent"_s;
    QTest::newRow("neither LOCALAPPDATA nor TEMP") << true << QString() << QString() << QString()
                                                   << u"neither LOCALAPPDATA nor TEMP is set"_s;
    QTest::newRow("LOCALAPPDATA empty, TEMP unusable")
            << true << QString() << u"file"_s << QString() << u"cannot create %2/dravoni"_s;
}

void tst_SdlLoader::failures()
{
    QFETCH(bool, windows);
    QFETCH(QString, library);
    QFETCH(QString, temp);
    QFETCH(QString, warning);
    QFETCH(QString, error);

    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    __hostos = windows ? _HOSTWINDOWS : 0;
    QString path = sdlbindingLibrary(library);
    if (path.isEmpty())
        path = library;
    if (!path.isEmpty())
        qputenv("COSMOSDL_LIBRARY", path.toLocal8Bit());
    const QString file = dir.filePath(u"plain-file"_s);
    if (temp == "file"_L1) {
        QVERIFY(writeFile(file, "x"));
        qputenv("LOCALAPPDATA", "");
        qputenv("TEMP", file.toLocal8Bit());
    }
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning.arg(path)));

    QString message = u"untouched"_s;
    QVERIFY(!qcosmosdlLoadLibrary(&message));
    QCOMPARE(message, error.replace(u"%1"_s, path).replace(u"%2"_s, file));
}

void tst_SdlLoader::extraction()
{
    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    const QString source = member(dir, content);
    QVERIFY(!source.isEmpty());
    const QString base = dir.filePath(u"Local"_s);
    qputenv("LOCALAPPDATA", base.toLocal8Bit());

    QString error;
    const QString path = qcosmosdlExtractLibrary(source, &error);
    QCOMPARE(error, QString());
    QCOMPARE(path, u"%1/dravoni/SDL3-%2.dll"_s.arg(base, digestDigits(content)));
    QCOMPARE(readFile(path), content);
    QCOMPARE(filesBelow(base), QStringList { QDir(base).relativeFilePath(path) });

    // A later start reuses the file as it is.
    const quint64 before = inode(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    QCOMPARE(qcosmosdlExtractLibrary(source, &error), path);
    QCOMPARE(inode(path), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);

    // Another content gets a file of its own beside it.
    QVERIFY(writeFile(source, content + "v2"));
    const QString second = qcosmosdlExtractLibrary(source, &error);
    QCOMPARE(second, u"%1/dravoni/SDL3-%2.dll"_s.arg(base, digestDigits(content + "v2")));
    QCOMPARE(filesBelow(base).size(), 2);
    QCOMPARE(readFile(path), content);
}

void tst_SdlLoader::cacheFileReplaced_data()
{
    QTest::addColumn<QByteArray>("planted");
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    QByteArray sameSize = content;
    sameSize[100] = 'X';
    QTest::newRow("same size, other bytes") << sameSize;
    QTest::newRow("truncated") << content.left(1000);
    QTest::newRow("empty") << QByteArray();
}

void tst_SdlLoader::cacheFileReplaced()
{
    QFETCH(QByteArray, planted);
    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    const QString source = member(dir, content);
    qputenv("TEMP", dir.filePath(u"Temp"_s).toLocal8Bit());
    const QString path =
            dir.filePath(u"Temp/dravoni/SDL3-%1.dll"_s.arg(digestDigits(content)));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(writeFile(path, planted));

    QString error;
    QCOMPARE(qcosmosdlExtractLibrary(source, &error), path);
    QCOMPARE(error, QString());
    QCOMPARE(readFile(path), content);
    QCOMPARE(filesBelow(dir.filePath(u"Temp"_s)), QStringList { u"dravoni/"_s + QFileInfo(path).fileName() });
}

void tst_SdlLoader::cacheFileCannotBeReplaced()
{
    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    const QString source = member(dir, content);
    qputenv("LOCALAPPDATA", dir.filePath(u"Local"_s).toLocal8Bit());
    // A folder in the cache file's place: no rename goes over it.
    const QString path =
            dir.filePath(u"Local/dravoni/SDL3-%1.dll"_s.arg(digestDigits(content)));
    QVERIFY(QDir().mkpath(path));
    QVERIFY(writeFile(path + "/inside"_L1, "x"));

    QString error;
    QCOMPARE(qcosmosdlExtractLibrary(source, &error), QString());
    QCOMPARE(error, u"cannot create %1"_s.arg(path));
    QCOMPARE(filesBelow(dir.filePath(u"Local"_s)),
             QStringList { u"dravoni/"_s + QFileInfo(path).fileName() + "/inside"_L1 });
}

void tst_SdlLoader::temporaryFileCannotBeWritten()
{
    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    const QString source = member(dir, content);
    qputenv("LOCALAPPDATA", dir.filePath(u"Local"_s).toLocal8Bit());
    const QString path =
            dir.filePath(u"Local/dravoni/SDL3-%1.dll"_s.arg(digestDigits(content)));

    // Files may not grow at all: the write fails.
    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 0;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const QString result = qcosmosdlExtractLibrary(source, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QCOMPARE(result, QString());
    const QRegularExpression expected(u"^"_s + QRegularExpression::escape(u"cannot write "_s + path)
                                      + u"\\.[ 0-9a-f]{8}\\.tmp: File too large$"_s);
    QVERIFY2(expected.match(error).hasMatch(), qPrintable(error));
    QCOMPARE(filesBelow(dir.filePath(u"Local"_s)), QStringList());
}

void tst_SdlLoader::missingMember()
{
    Environment environment;
    qputenv("LOCALAPPDATA", "/nonexistent");
    QString error;
    QCOMPARE(qcosmosdlExtractLibrary(u"/nonexistent/SDL3.dll"_s, &error), QString());
    QCOMPARE(error, u"/nonexistent/SDL3.dll is missing from the executable"_s);
}

QProcess::ExitStatus tst_SdlLoader::runProbe(QProcess &probe, const QProcessEnvironment &env)
{
    probe.setProcessEnvironment(env);
    probe.start(qEnvironmentVariable("SDLLOADPROBE"), QStringList());
    probe.waitForFinished(60000);
    return probe.exitStatus();
}

void tst_SdlLoader::starts_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("warning");

    QTest::newRow("version 3000000") << u"fakesdl_3000000"_s << QString();
    QTest::newRow("version 3999999") << u"fakesdl_3999999"_s << QString();
    QTest::newRow("lacks functions the plugin does not call")
            << u"fakesdl_lacksoptional"_s
            << u"cosmosdl: %1 lacks 2 SDL functions, e.g. SDL_AcquireCameraFrame\n"_s;
    QTest::newRow("from the archive") << QString() << QString();
}

void tst_SdlLoader::starts()
{
    QFETCH(QString, library);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LOCALAPPDATA"_s, dir.path());
    env.remove(u"COSMOSDL_LIBRARY"_s);
    const QString path = sdlbindingLibrary(library);
    if (!library.isEmpty())
        env.insert(u"COSMOSDL_LIBRARY"_s, path);
    QProcess probe;
    QCOMPARE(runProbe(probe, env), QProcess::NormalExit);
    QCOMPARE(probe.readAllStandardOutput(), "loaded\n");
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardError()),
             warning.isEmpty() ? QString() : warning.arg(path));
    QCOMPARE(probe.exitCode(), 0);

    if (library.isEmpty()) {
        const QString digits = digestDigits(readFile(u"/zip/SDL3.dll"_s));
        QCOMPARE(filesBelow(dir.path()), QStringList { u"dravoni/SDL3-%1.dll"_s.arg(digits) });
    } else {
        // A library named by COSMOSDL_LIBRARY is used where it is: no cache folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
}

void tst_SdlLoader::concurrentStarts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LOCALAPPDATA"_s, dir.path());
    env.remove(u"COSMOSDL_LIBRARY"_s);

    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < 8; ++i) {
        probes.push_back(std::make_unique<QProcess>());
        probes.back()->setProcessEnvironment(env);
    }
    for (const auto &probe : probes)
        probe->start(qEnvironmentVariable("SDLLOADPROBE"), QStringList());
    for (const auto &probe : probes) {
        QVERIFY(probe->waitForFinished(60000));
        QCOMPARE(probe->readAllStandardOutput(), "loaded\n");
        QCOMPARE(probe->readAllStandardError(), QByteArray());
        QCOMPARE(probe->exitCode(), 0);
    }
    const QString digits = digestDigits(readFile(u"/zip/SDL3.dll"_s));
    QCOMPARE(filesBelow(dir.path()), QStringList { u"dravoni/SDL3-%1.dll"_s.arg(digits) });
    QCOMPARE(readFile(dir.filePath(u"dravoni/SDL3-%1.dll"_s.arg(digits))),
             readFile(u"/zip/SDL3.dll"_s));
}

void tst_SdlLoader::requiredFunctionsAreTheCalledOnes()
{
    // The forwarders the Windows-host build refers to, and nothing of SDL reached directly.
    QProcess nm;
    nm.start(u"nm"_s, { u"-u"_s, qEnvironmentVariable("COSMOSDL_WIN_ARCHIVE") });
    QVERIFY(nm.waitForFinished(60000));
    QCOMPARE(nm.exitCode(), 0);
    QStringList called;
    const QStringList lines = QString::fromLatin1(nm.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines) {
        const QString symbol = line.section(u' ', -1);
        if (symbol.startsWith("qsdl_SDL_"_L1))
            called << symbol.mid(5);
        QVERIFY2(!symbol.startsWith("SDL_"_L1), qPrintable(symbol));
    }
    called.removeDuplicates();
    called.sort();
    QStringList required = qcosmosdlRequiredSdlFunctions();
    required.sort();
    QCOMPARE(called, required);
    QCOMPARE(required.size(), 76);
}

QTEST_GUILESS_MAIN(tst_SdlLoader)
#include "tst_sdlloader.moc"
