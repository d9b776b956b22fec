/*
 * Checks how the Windows-host loader finds the SDL library, unpacks it into a cache folder and
 * refuses what it cannot use. Most tests call the loader's functions in this process, on temporary
 * folders and with a changed environment that is put back afterwards; starts meant to load a
 * library run in the probe program instead. The extraction tests compare the returned path or the
 * exact error text and then the files left on disk, since leftovers matter as much as the answer.
 * The program's own main first puts folders for two drive letters at the root, which some
 * extraction rows need.
 */
#include "sdlbindingtest.h"
#include "../common/rootfolders.h"

#include <qcosmosdlintegration.h>
#include <sdlbinding/qcosmosdlloadlibrary_p.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <cosmo.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace QCosmoSdlWin;

namespace {

// The digits are the first half-quarter of the SHA-256 text, 16 of 64, which stand for 8 of its 32
// bytes. They tie a cache file's name to its content.
QString digestDigits(const QByteArray &content)
{
    return QString::fromLatin1(
            QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex().left(16));
}

QByteArray readFile(const QString &path)
{
    // A file that cannot be opened reads as empty, so a comparison with bytes known not to be
    // empty fails in both cases.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // Opening for writing truncates, so nothing of a longer earlier content remains behind the new
    // one.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Every file below a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden files are included so that leftovers with a leading dot are seen too. Empty folders
    // do not appear, and a folder that does not exist gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // Directory order is not fixed; sorting makes the lists comparable.
    files.sort();
    return files;
}

// A cache folder as the loader makes it: private to the user.
bool makeCacheFolder(const QString &folder)
{
    // The permissions go to the last folder only; parents that mkpath creates on the way keep
    // their default mode.
    return QDir().mkpath(folder)
            && QFile::setPermissions(folder,
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The executable's own SDL3.dll; it is at /zip only where the build's archive folder is shown.
const QString archiveLibrary = u"/zip/SDL3.dll"_s;
// Message for skipping: these tests cannot run without the archive's library, and its absence says
// nothing about the loader.
constexpr const char *noArchive = "/zip/SDL3.dll is absent: run the test through scripts/test or "
                                  "scripts/in-root, which show the build's zip folder at /zip";

quint64 inode(const QString &path)
{
    struct stat st;
    // Zero stands for a file that cannot be examined. An unchanged number means that the path
    // still leads to the same file and that no other was renamed over it.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The environment of one loader start; restores what it changed.
class Environment
{
public:
    // Clears the variables the loader looks at, so settings of the developer's own session cannot
    // decide a test. Whether a variable was set is kept apart from its value, because qgetenv
    // gives an empty array both for unset and for empty.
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
        // The host system is part of the restored state, as failures() changes it for a row and
        // the later tests again need Windows.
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
    // Read when the object is created, so an Environment has to exist before a test assigns
    // __hostos.
    int hostos = __hostos;
};

// One extraction's setting: a member of known bytes in a fresh folder, LOCALAPPDATA or TEMP
// naming a folder beside it, and the cache path the member gets there.
struct CacheCase
{
    // Tests take this structure apart by position with structured bindings. Adding, removing or
    // moving a member means changing every one of those lines.
    Environment environment;
    QTemporaryDir dir;
    // 14 bytes repeated 300 times make 4200, long enough to be cut to 1000 or altered in the
    // middle.
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    QString source;
    QString base;
    QString path;

    // Has to succeed before source, base and path are used. The base folder is only named, not
    // created, so making it is left to the loader unless a test does it first.
    bool prepare(const char *variable)
    {
        source = dir.filePath(u"SDL3.dll"_s);
        base = dir.filePath(qstrcmp(variable, "TEMP") == 0 ? u"Temp"_s : u"Local"_s);
        path = base + u"/dravoni/SDL3-%1.dll"_s.arg(digestDigits(content));
        qputenv(variable, base.toLocal8Bit());
        return dir.isValid() && writeFile(source, content);
    }
};

} // namespace

// forkingProbe runs from initTestCase to cleanupTestCase and serves lacksRequiredFunction alone;
// the other tests that need a probe start one of their own.
class tst_SdlLoader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void failures_data();
    void failures();
    void lacksRequiredFunction_data();
    void lacksRequiredFunction();
    void extraction_data();
    void extraction();
    void temporaryNameTaken();
    void cacheFolderRefused_data();
    void cacheFolderRefused();
    void cacheFolderCannotBeMade_data();
    void cacheFolderCannotBeMade();
    void relativeBase_data();
    void relativeBase();
    void changedAfterWrite();
    void cacheFileReplaced_data();
    void cacheFileReplaced();
    void cacheFileCannotBeReplaced();
    void temporaryFileCannotBeWritten();
    void missingMember();
    void starts_data();
    void starts();
    void concurrentStarts();

private:
    QString member(const QTemporaryDir &dir, const QByteArray &content);
    QProcess::ExitStatus runProbe(QProcess &probe, const QProcessEnvironment &env);

    // Answers "exit CODE" for each folder written to it (sdlloadprobe "each").
    QProcess forkingProbe;
};

void tst_SdlLoader::initTestCase()
{
    // The whole run depends on the host system that the runtime reports, so a wrong setup ends
    // here instead of in many puzzling failures.
    QVERIFY2(IsWindows(), "the test runs with COSMO_HOSTOS=windows");
    QVERIFY(!sdlbindingLibrary(u"fakesdl_3004022"_s).isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a fixed message pattern the probe's error output can be compared as a whole, for
    // example "default: cosmosdl: ...". The forked starts inherit it.
    env.insert(u"QT_MESSAGE_PATTERN"_s, u"%{category}: %{message}"_s);
    forkingProbe.setProcessEnvironment(env);
    forkingProbe.start(qEnvironmentVariable("SDLLOADPROBE"), { u"each"_s });
    QVERIFY(forkingProbe.waitForStarted());
}

void tst_SdlLoader::cleanupTestCase()
{
    // End of input makes the probe leave its reading loop and return 0. Without it the wait below
    // would run into its time limit.
    forkingProbe.closeWriteChannel();
    QVERIFY(forkingProbe.waitForFinished(60000));
    QCOMPARE(forkingProbe.exitCode(), 0);
}

QString tst_SdlLoader::member(const QTemporaryDir &dir, const QByteArray &content)
{
    // Plays the part of the library inside the archive. An empty result means that writing failed,
    // and callers check for that.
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

    // The library named here is a usable one, so the refusal comes from the host system alone.
    QTest::newRow("not a Windows host") << false << u"fakesdl_3004022"_s << QString() << QString()
                                        << u"only implemented for Windows so far"_s;
    QTest::newRow("library cannot be opened")
            << true << u"/nonexistent/SDL3.dll"_s << QString() << QString()
            << u"cannot load /nonexistent/SDL3.dll: /nonexistent/SDL3.dll: cannot open shared "
               "object file: No such file or directory"_s;
    // This row and the next lie one step outside the accepted range, whose two ends, 3000000 and
    // 3999999, are loaded in starts().
    QTest::newRow("version 2999999") << true << u"fakesdl_2999999"_s << QString() << QString()
                                     << u"%1 is not SDL 3"_s;
    QTest::newRow("version 4000000") << true << u"fakesdl_4000000"_s << QString() << QString()
                                     << u"%1 is not SDL 3"_s;
    // Without the version function the answer is that the library is not SDL 3, rather than that
    // it lacks something. The warning about the missing function comes all the same.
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
    // An empty LOCALAPPDATA counts as not set, so the loader moves on to TEMP. There the base is a
    // plain file, in which no folder can be made.
    QTest::newRow("LOCALAPPDATA empty, TEMP unusable")
            << true << QString() << u"file"_s << QString()
            << u"cannot create %2/dravoni: Not a directory"_s;
}

void tst_SdlLoader::failures()
{
    QFETCH(bool, windows);
    QFETCH(QString, library);
    QFETCH(QString, temp);
    QFETCH(QString, warning);
    QFETCH(QString, error);
    // Without COSMOSDL_LIBRARY the loader takes the archive's library before anything else.
    if (windows && library.isEmpty() && !QFile::exists(archiveLibrary))
        QSKIP(noArchive);

    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    __hostos = windows ? _HOSTWINDOWS : 0;
    QString path = sdlbindingLibrary(library);
    // A value that is not the key of a test library is taken as a path, as with the nonexistent
    // file.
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
    // Besides hiding the expected warning, this makes the test fail if the warning does not come.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning.arg(path)));

    // Preset so that a failure which forgets to fill in the text is noticed.
    QString message = u"untouched"_s;
    QVERIFY(!qcosmosdlLoadLibrary(&message));
    // The markers are replaced by name because arg() fills the lowest one present: in the row that
    // has only %2, an empty library path would have landed there.
    QCOMPARE(message, error.replace(u"%1"_s, path).replace(u"%2"_s, file));
}

void tst_SdlLoader::lacksRequiredFunction_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error"); // %1: the library's path
    const QStringList required = qcosmosdlRequiredSdlFunctions();
    // Guards against a list that is empty or wrongly built, which would leave the test with no
    // rows to fail.
    QVERIFY(required.contains(u"SDL_WaitEvent"_s));
    for (const QString &name : required) {
        // SDL_GetVersion has its own text, since without it the loader cannot recognise SDL 3 at
        // all.
        QTest::newRow(qPrintable(name))
                << name
                << (name == "SDL_GetVersion"_L1 ? u"%1 is not SDL 3"_s : u"%1 lacks "_s + name);
    }
}

// A library that lacks any one of the functions the plugin calls is refused: the stand-in with
// that one name unknown to the dynamic linker (its first letter changed in the symbol names).
// Each start is a process of its own, as a library once taken is kept for the process; they are
// forked from one probe, which spares each the start of a program.
void tst_SdlLoader::lacksRequiredFunction()
{
    QFETCH(QString, name);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray bytes = readFile(sdlbindingLibrary(u"fakesdl_3004022"_s));
    // The zero bytes on both sides make the search match whole names in the symbol strings.
    // Without them, a name that is the beginning of a longer one would damage that one as well,
    // and the count of one missing function would be wrong.
    const QByteArray symbol = '\0' + name.toLatin1() + '\0';
    int renamed = 0;
    // Going on from at + 1 lets the closing zero byte of one match open the next.
    for (qsizetype at = bytes.indexOf(symbol); at >= 0; at = bytes.indexOf(symbol, at + 1)) {
        // The byte after the opening zero is the name's "S", so SDL_WaitEvent becomes
        // QDL_WaitEvent. The length stays the same and no offset in the file moves.
        bytes[at + 1] = 'Q';
        ++renamed;
    }
    // More than one hit is fine, as a library may hold its names in two string tables; none would
    // mean that the bytes were not changed.
    QVERIFY(renamed > 0);
    const QString path = dir.filePath(u"SDL3.dll"_s);
    QVERIFY(writeFile(path, bytes));

    // The probe reads one folder per line, so the newline is what sets it to work.
    forkingProbe.write(QFile::encodeName(dir.path()) + '\n');
    // The answer may arrive in pieces, so the loop waits until a whole line is there.
    while (!forkingProbe.canReadLine())
        QVERIFY2(forkingProbe.waitForReadyRead(60000),
                 forkingProbe.readAllStandardError().constData());
    // Code 1 is an orderly refusal; a loaded library would give 0 and a start that died would give
    // "crashed".
    QCOMPARE(forkingProbe.readLine(), "exit 1\n");
    QCOMPARE(QString::fromLocal8Bit(readFile(dir.filePath(u"out"_s))), error.arg(path) + u'\n');
    // The warning also shows that the library lacks this one name and no other.
    QCOMPARE(QString::fromLocal8Bit(readFile(dir.filePath(u"err"_s))),
             u"default: cosmosdl: %1 lacks 1 SDL functions, e.g. %2\n"_s.arg(path, name));
}

void tst_SdlLoader::extraction_data()
{
    QTest::addColumn<QString>("folder"); // the cache base's last folder, in a folder of the test's
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("windowsBase"); // else the base as Windows gives it
    QTest::addColumn<QString>("runtimeBase"); // and in the runtime path form
    QTest::newRow("plain") << u"Local"_s << QByteArray("LOCALAPPDATA") << QString() << QString();
    // Windows folder and user names may hold "%".
    QTest::newRow("placeholders in the base")
            << u"100%1 pct %2"_s << QByteArray("LOCALAPPDATA") << QString() << QString();
    // The loader has to turn the drive into a folder at the root, drop the colon, turn backslashes
    // round and keep the letter's case: "C:\Users" becomes "/C/Users", "c:/Users" becomes
    // "/c/Users".
    QTest::newRow("drive letter")
            << QString() << QByteArray("LOCALAPPDATA") << u"C:\\Users\\someone\\AppData\\Local"_s
            << u"/C/Users/someone/AppData/Local"_s;
    QTest::newRow("TEMP, lower-case drive letter, forward slashes")
            << QString() << QByteArray("TEMP") << u"c:/Users/someone/AppData/Local/Temp"_s
            << u"/c/Users/someone/AppData/Local/Temp"_s;
}

void tst_SdlLoader::extraction()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, variable);
    QFETCH(QString, windowsBase);
    QFETCH(QString, runtimeBase);
    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    const QString source = member(dir, content);
    QVERIFY(!source.isEmpty());
    // base is where the test looks for the result, while the variable set next holds what the
    // loader is given; the two differ only in the rows with a Windows path.
    const QString base = windowsBase.isEmpty() ? dir.filePath(folder) : runtimeBase;
    qputenv(variable.constData(), (windowsBase.isEmpty() ? base : windowsBase).toLocal8Bit());
    // In the drive rows the cache lies outside this test's temporary folder and would outlive it.
    // The guard stands ahead of the checks because a failing one returns at once.
    const auto removeCache = qScopeGuard([&] { QDir(base + "/dravoni"_L1).removeRecursively(); });

    QString error;
    const QString path = qcosmosdlExtractLibrary(source, &error);
    QCOMPARE(error, QString());
    // arg() applies to the literal alone, before the base is joined on, so a "%1" in the base
    // folder's name stays as it is.
    QCOMPARE(path, base + u"/dravoni/SDL3-%1.dll"_s.arg(digestDigits(content)));
    QCOMPARE(readFile(path), content);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(base + "/dravoni"_L1).constData(), &st), 0);
    // The mask keeps the permission bits together with the set-id and sticky bits, so the mode has
    // to be exactly that of a private folder.
    QCOMPARE(st.st_mode & 07777, 0700u);
    // The cache file is the only one, so the temporary file used for writing is gone.
    QCOMPARE(filesBelow(base), QStringList { QDir(base).relativeFilePath(path) });

    // A later start reuses the file as it is.
    const quint64 before = inode(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    QCOMPARE(qcosmosdlExtractLibrary(source, &error), path);
    // The same inode rules out a new file renamed into place, and the unchanged time below rules
    // out rewriting the old one.
    QCOMPARE(inode(path), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);

    // Another content gets a file of its own beside it.
    QVERIFY(writeFile(source, content + "v2"));
    const QString second = qcosmosdlExtractLibrary(source, &error);
    QCOMPARE(second, base + u"/dravoni/SDL3-%1.dll"_s.arg(digestDigits(content + "v2")));
    QCOMPARE(filesBelow(base).size(), 2);
    // The first file has kept its bytes, so a second version does not disturb the one already
    // there.
    QCOMPARE(readFile(path), content);
}

void tst_SdlLoader::temporaryNameTaken()
{
    CacheCase c;
    QVERIFY(c.prepare("LOCALAPPDATA"));
    // These names refer to the members of c; c has to be prepared before, or the paths would be
    // empty.
    const auto &[environment, dir, content, source, base, path] = c;
    // The folder is made private as the loader demands; otherwise it would be refused before the
    // temporary name mattered.
    QVERIFY(makeCacheFolder(QFileInfo(path).path()));
    // The temporary name taken beforehand by a link to a file of someone else's; a random
    // value of six digits gets two blanks.
    const QString temporary = path + u".  c0ffee.tmp"_s;
    const QString victim = dir.filePath(u"victim"_s);
    QVERIFY(writeFile(victim, "not to be touched"));
    QVERIFY(QFile::link(victim, temporary));

    QString error;
    // The third argument fixes the random value that normally makes the temporary name
    // unpredictable, so the test can occupy that name in advance.
    QCOMPARE(qcosmosdlExtractLibrary(source, &error, 0xc0ffee), QString());
    QCOMPARE(error, u"cannot write %1: File exists"_s.arg(temporary));
    // Creating the file must fail on a name that exists, even a link. Opening it by following the
    // link would have overwritten the victim.
    QCOMPARE(readFile(victim), "not to be touched");
    QCOMPARE(QFileInfo(temporary).symLinkTarget(), victim);
    // Nothing may appear under the final name when the temporary file could not be written.
    QVERIFY(!QFileInfo::exists(path));
}

void tst_SdlLoader::cacheFolderRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error"); // %1: the cache folder

    // The kind is either an octal mode for the folder or a word for which the test does something
    // special.
    QTest::newRow("writable by all") << u"0777"_s << u"%1 can be written by other users"_s;
    QTest::newRow("writable by the group") << u"0770"_s << u"%1 can be written by other users"_s;
    QTest::newRow("another user's") << u"owner"_s << u"%1 belongs to another user"_s;
    QTest::newRow("a link to a folder") << u"link"_s << u"%1 is not a folder"_s;
}

void tst_SdlLoader::cacheFolderRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = QByteArray("library bytes ").repeated(300);
    const QString source = member(dir, content);
    qputenv("TEMP", dir.filePath(u"Temp"_s).toLocal8Bit());
    const QString folder = dir.filePath(u"Temp/dravoni"_s);
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    // For the link, the real folder lies elsewhere and is properly private, so the link itself is
    // the only thing to object to.
    QVERIFY(makeCacheFolder(kind == "link"_L1 ? elsewhere : folder));
    if (kind == "link"_L1) {
        QVERIFY(QDir().mkpath(dir.filePath(u"Temp"_s)) && QFile::link(elsewhere, folder));
    } else if (kind == "owner"_L1) {
        // Only root can hand a folder to another user.
        if (::geteuid() != 0)
            QSKIP("a folder of another user needs root to make");
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 12345, 12345), 0);
    } else {
        // The mode is set with chmod because the process's umask would take bits away from a newly
        // created folder. The text is read as octal: "0770" gives 504.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), kind.toUInt(nullptr, 8)), 0);
    }
    // Whoever else can change the folder could swap the file between its check and its load:
    // even the right bytes are not taken from there.
    const QString path = folder + u"/SDL3-%1.dll"_s.arg(digestDigits(content));
    QVERIFY(writeFile(path, content));

    QString message;
    QCOMPARE(qcosmosdlExtractLibrary(source, &message), QString());
    QCOMPARE(message, error.arg(folder));
    // The refused folder is left as it was, with nothing added and the planted file not removed.
    QCOMPARE(filesBelow(folder), QStringList { QFileInfo(path).fileName() });
}

void tst_SdlLoader::cacheFolderCannotBeMade_data()
{
    QTest::addColumn<QString>("base"); // LOCALAPPDATA, in the test's folder
    QTest::addColumn<QString>("error"); // %1: the cache folder

    // "ro" is a folder that the test shows read-only; "file" is a plain file.
    QTest::newRow("read-only base") << u"ro"_s << u"cannot create %1: Read-only file system"_s;
    QTest::newRow("base to be made in a read-only folder")
            << u"ro/AppData/Local"_s << u"cannot create %1: Read-only file system"_s;
    // The plain file exists, so it is the folder below it that cannot be made.
    QTest::newRow("base is a plain file") << u"file"_s << u"cannot create %1: Not a directory"_s;
}

void tst_SdlLoader::cacheFolderCannotBeMade()
{
    QFETCH(QString, base);
    QFETCH(QString, error);

    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = member(dir, "library bytes");
    QVERIFY(writeFile(dir.filePath(u"file"_s), "x"));
    // Read-only by its mount, which even a user whose rights pass every mode cannot write.
    const QByteArray readOnly = QFile::encodeName(dir.filePath(u"ro"_s));
    QVERIFY(QDir().mkpath(dir.filePath(u"ro"_s)));
    // Two calls are needed: a bind mount first takes over the flags of what it shows, and only the
    // remount after it makes it read-only. Both need the right to mount.
    QVERIFY2(::mount(readOnly.constData(), readOnly.constData(), nullptr, MS_BIND, nullptr) == 0,
             strerror(errno));
    // Declared after the temporary folder and so run before that is deleted, which would otherwise
    // meet a read-only mount. Standing between the two calls, it also covers a failure of the
    // second.
    const auto unmount = qScopeGuard([&] { ::umount2(readOnly.constData(), MNT_DETACH); });
    QVERIFY2(::mount(nullptr, readOnly.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                     nullptr) == 0,
             strerror(errno));
    qputenv("LOCALAPPDATA", dir.filePath(base).toLocal8Bit());

    QString message;
    QCOMPARE(qcosmosdlExtractLibrary(source, &message), QString());
    // The error names the complete cache folder even where an outer one, such as ro/AppData, was
    // the first that could not be made.
    QCOMPARE(message, error.arg(dir.filePath(base + "/dravoni"_L1)));
    QCOMPARE(filesBelow(dir.filePath(u"ro"_s)), QStringList());
}

void tst_SdlLoader::relativeBase_data()
{
    QTest::addColumn<QByteArray>("localAppData");
    QTest::addColumn<QByteArray>("temp");
    QTest::addColumn<QString>("error");

    // TEMP is usable here, yet it must not be taken instead: a wrong LOCALAPPDATA is reported,
    // only an empty one is passed over.
    QTest::newRow("LOCALAPPDATA") << QByteArray("AppData\\Local") << QByteArray("/tmp")
                                  << u"LOCALAPPDATA is not an absolute path: AppData\\Local"_s;
    QTest::newRow("TEMP") << QByteArray() << QByteArray("cache")
                          << u"TEMP is not an absolute path: cache"_s;
}

void tst_SdlLoader::relativeBase()
{
    QFETCH(QByteArray, localAppData);
    QFETCH(QByteArray, temp);
    QFETCH(QString, error);

    Environment environment;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = member(dir, "library bytes");
    qputenv("LOCALAPPDATA", localAppData);
    qputenv("TEMP", temp);
    const QString start = QDir::currentPath();
    const QString work = dir.filePath(u"work"_s);
    // An empty working folder makes a mistake visible: had the loader used the relative path, its
    // files would turn up in here.
    QVERIFY(QDir().mkpath(work) && QDir::setCurrent(work));

    QString message;
    const QString path = qcosmosdlExtractLibrary(source, &message);
    // Put back before the first check, because a failing check leaves the function and later tests
    // would run in a folder that is gone.
    QDir::setCurrent(start);
    QCOMPARE(path, QString());
    QCOMPARE(message, error);
    QCOMPARE(filesBelow(work), QStringList());
}

void tst_SdlLoader::changedAfterWrite()
{
    CacheCase c;
    QVERIFY(c.prepare("LOCALAPPDATA"));
    const auto &[environment, dir, content, source, base, path] = c;
    QByteArray other = content;
    // One byte differs and the length stays, so a comparison of sizes alone would not notice.
    other[7] = 'X';

    QString error;
    // The last argument is called between the writing of the cache file and its final check. The
    // expected failure shows that the loader reads the file again instead of relying on what it
    // wrote.
    QCOMPARE(qcosmosdlExtractLibrary(source, &error, 1, [&] { QVERIFY(writeFile(path, other)); }),
             QString());
    QCOMPARE(error, u"%1 changed after it was written"_s.arg(path));
}

void tst_SdlLoader::cacheFileReplaced_data()
{
    QTest::addColumn<QByteArray>("planted");
    // Has to be the same bytes as CacheCase::content, for otherwise the row that promises an equal
    // size would not have one.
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
    CacheCase c;
    QVERIFY(c.prepare("TEMP"));
    const auto &[environment, dir, content, source, base, path] = c;
    QVERIFY(makeCacheFolder(QFileInfo(path).path()));
    QVERIFY(writeFile(path, planted));

    QString error;
    // A wrong file under the right name is no error: the loader must notice that the bytes do not
    // fit the name and put the right ones in their place.
    QCOMPARE(qcosmosdlExtractLibrary(source, &error), path);
    QCOMPARE(error, QString());
    QCOMPARE(readFile(path), content);
    // Exactly one file remains, so neither the planted bytes nor a temporary file is kept beside
    // it.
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
    QVERIFY(makeCacheFolder(QFileInfo(path).path()));
    QVERIFY(QDir().mkpath(path));
    // The file inside makes the folder visible to filesBelow, which lists no empty folders, and so
    // shows at the end that it was not cleared away.
    QVERIFY(writeFile(path + "/inside"_L1, "x"));

    QString error;
    QCOMPARE(qcosmosdlExtractLibrary(source, &error), QString());
    QCOMPARE(error, u"cannot create %1"_s.arg(path));
    // The temporary file must be removed again after the failed rename.
    QCOMPARE(filesBelow(dir.filePath(u"Local"_s)),
             QStringList { u"dravoni/"_s + QFileInfo(path).fileName() + "/inside"_L1 });
}

void tst_SdlLoader::temporaryFileCannotBeWritten()
{
    CacheCase c;
    QVERIFY(c.prepare("LOCALAPPDATA"));
    const auto &[environment, dir, content, source, base, path] = c;

    // Files may not grow at all: the write fails.
    rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the limit again
    // without special rights.
    small.rlim_cur = 0;
    // By default this signal ends the process. Ignored, it lets the write fail with "File too
    // large", which the loader can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const QString result = qcosmosdlExtractLibrary(source, &error);
    // The limit and the signal are restored before any check, since a failing one would return and
    // leave the process unable to write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QCOMPARE(result, QString());
    // The random part is not fixed here, so the pattern accepts eight places of hex digits or
    // padding blanks. The path is escaped because its dots would otherwise match any character.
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
    // The cache base is unusable as well, but the error is about the member: it has to be looked
    // for before any folder is made.
    QCOMPARE(qcosmosdlExtractLibrary(u"/nonexistent/SDL3.dll"_s, &error), QString());
    QCOMPARE(error, u"/nonexistent/SDL3.dll is missing from the executable"_s);
}

// Makes one loader start in a fresh process. The returned status tells a crash from an orderly
// end; the output and the exit code stay in probe for the caller.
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

    // The lowest and the highest version that still count as SDL 3.
    QTest::newRow("version 3000000") << u"fakesdl_3000000"_s << QString();
    QTest::newRow("version 3999999") << u"fakesdl_3999999"_s << QString();
    // Two functions are missing, but none that the plugin calls, so the library is loaded and only
    // the warning appears.
    QTest::newRow("lacks functions the plugin does not call")
            << u"fakesdl_lacksoptional"_s
            << u"default: cosmosdl: %1 lacks 2 SDL functions, e.g. SDL_AcquireCameraFrame\n"_s;
    QTest::newRow("from the archive") << QString() << QString();
}

void tst_SdlLoader::starts()
{
    QFETCH(QString, library);
    QFETCH(QString, warning);
    if (library.isEmpty() && !QFile::exists(archiveLibrary))
        QSKIP(noArchive);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The temporary folder serves as the cache base, so afterwards its content shows whether
    // anything was unpacked.
    env.insert(u"LOCALAPPDATA"_s, dir.path());
    env.remove(u"COSMOSDL_LIBRARY"_s);
    env.insert(u"QT_MESSAGE_PATTERN"_s, u"%{category}: %{message}"_s);
    const QString path = sdlbindingLibrary(library);
    if (!library.isEmpty())
        env.insert(u"COSMOSDL_LIBRARY"_s, path);
    QProcess probe;
    QCOMPARE(runProbe(probe, env), QProcess::NormalExit);
    QCOMPARE(probe.readAllStandardOutput(), "loaded\n");
    // The whole error output is compared, so an unexpected warning fails the rows that announce
    // none.
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardError()),
             warning.isEmpty() ? QString() : warning.arg(path));
    QCOMPARE(probe.exitCode(), 0);

    if (library.isEmpty()) {
        // The expected name is computed from the library in the archive itself and so follows when
        // that is exchanged.
        const QString digits = digestDigits(readFile(archiveLibrary));
        QCOMPARE(filesBelow(dir.path()), QStringList { u"dravoni/SDL3-%1.dll"_s.arg(digits) });
    } else {
        // A library named by COSMOSDL_LIBRARY is used where it is: no cache folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
}

// Eight processes begin with an empty cache, so they may create the same folder and the same file
// at the same time. Each must succeed without a warning, whichever comes first.
void tst_SdlLoader::concurrentStarts()
{
    if (!QFile::exists(archiveLibrary))
        QSKIP(noArchive);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"LOCALAPPDATA"_s, dir.path());
    env.remove(u"COSMOSDL_LIBRARY"_s);

    // Held by pointer because a QProcess can be neither copied nor moved into the vector.
    std::vector<std::unique_ptr<QProcess>> probes;
    for (int i = 0; i < 8; ++i) {
        probes.push_back(std::make_unique<QProcess>());
        probes.back()->setProcessEnvironment(env);
    }
    // All are started before the first is waited for; waiting in the same loop would run them one
    // after another.
    for (const auto &probe : probes)
        probe->start(qEnvironmentVariable("SDLLOADPROBE"), QStringList());
    for (const auto &probe : probes) {
        QVERIFY(probe->waitForFinished(60000));
        QCOMPARE(probe->readAllStandardOutput(), "loaded\n");
        QCOMPARE(probe->readAllStandardError(), QByteArray());
        QCOMPARE(probe->exitCode(), 0);
    }
    const QString digits = digestDigits(readFile(archiveLibrary));
    // A single file shows that the processes agreed on one name and that each removed its
    // temporary file.
    QCOMPARE(filesBelow(dir.path()), QStringList { u"dravoni/SDL3-%1.dll"_s.arg(digits) });
    QCOMPARE(readFile(dir.filePath(u"dravoni/SDL3-%1.dll"_s.arg(digits))),
             readFile(archiveLibrary));
}

int main(int argc, char **argv)
{
    // The drives that the Windows-host paths name, with folders of their own.
    QTemporaryDir drives;
    // Both letters are needed, as a Linux root tells "/C" from "/c" and the extraction rows use
    // one of each.
    const QList<std::pair<QString, QString>> shown{ { u"C"_s, drives.filePath(u"C"_s) },
                                                   { u"c"_s, drives.filePath(u"c"_s) } };
    // The folders must exist before they can be shown at the root.
    for (const auto &[name, folder] : shown)
        QDir().mkpath(folder);
    // Done before the application and the tests exist, so every test and every probe started later
    // finds the drives. Without them the run ends here.
    if (const QString error = CosmoSdlTest::showAtRoot(shown); !error.isEmpty())
        qFatal("cannot show the drives: %s", qPrintable(error));
    QCoreApplication app(argc, argv);
    tst_SdlLoader tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_sdlloader.moc"
