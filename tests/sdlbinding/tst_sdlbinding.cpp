#include "sdlbindingtest.h"

#include <qsdltable.h>
#include <qsdlforwarders.h>

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

// What the recording library saw: argument registers and stack slots, and the last structure.
quint64 *recordsdl_args = nullptr;
// Both pointers are null until initTestCase looks them up. The recording library is not closed
// again, so they stay valid for the rest of the run.
quint64 *recordsdl_struct = nullptr;

// resolveFake is handed just a library handle and a name, so its settings and its counter live in
// one global. A test assigns {} before it loads; otherwise hidden names and the count would carry
// over from the data row before.
struct Resolver
{
    void *library = nullptr;
    QSet<QByteArray> missing;
    // Lookups that find nothing count too, so the number shows whether qsdl_load went on after a
    // missing name.
    int calls = 0;
};
Resolver resolver;

void *resolveFake(void *handle, const char *name)
{
    ++resolver.calls;
    // A null handle has to end here: dlsym on Linux takes it as RTLD_DEFAULT and would search the
    // whole process, where a name might still be found.
    if (handle == nullptr || resolver.missing.contains(name))
        return nullptr;
    return dlsym(handle, name);
}

// Every name reaches a recording function; the struct ones one that knows where the structure is.
void *resolveRecording(void *handle, const char *name)
{
    // The names are grouped by where the Windows x64 convention puts the structure's address: the
    // first argument, the second, or the hidden result pointer that comes ahead of the declared
    // arguments. SDL_GUID and SDL_FColor are 16 bytes each, too large to travel in a register
    // there.
    static const QHash<QByteArray, const char *> structs = {
        { "SDL_GUIDToString", "recordsdl_struct_first" },
        { "SDL_GetGamepadMappingForGUID", "recordsdl_struct_first" },
        { "SDL_GetJoystickGUIDInfo", "recordsdl_struct_first" },
        { "SDL_SetGPUBlendConstants", "recordsdl_struct_second" },
        { "SDL_GetGamepadGUIDForID", "recordsdl_struct_result" },
        { "SDL_GetJoystickGUID", "recordsdl_struct_result" },
        { "SDL_GetJoystickGUIDForID", "recordsdl_struct_result" },
        { "SDL_StringToGUID", "recordsdl_struct_result" },
    };
    // The lookup replaces the name: a function not listed above resolves to recordsdl_plain, so
    // slots share addresses and a test can tell what arrived, but not which name was called.
    return dlsym(handle, structs.value(name, "recordsdl_plain"));
}

QString python()
{
    return u"python3"_s;
}

QString generator()
{
    // With the variable unset the path would begin at "/platforms", and the tests that start the
    // generator would fail on its exit code.
    return qEnvironmentVariable("DRAVONI_SOURCE") + "/platforms/cosmosdl/sdlbinding/generate.py"_L1;
}

QString testData(const QString &name)
{
    // The "/" is joined to the macro at compile time, so SDLBINDING_TEST_DATA must be defined as a
    // string literal.
    return QStringLiteral(SDLBINDING_TEST_DATA "/") + name;
}

} // namespace

// QtTest runs the slots in the order of declaration and feeds each from the slot of the same name
// with "_data". If initTestCase fails, none of the others run.
class tst_SdlBinding : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void load_data();
    void load();
    void reload();
    void widening_data();
    void widening();
    void structures();
    void callbackConvention_data();
    void callbackConvention();
    void generatedOutputIsCurrent();
    void generatorTinyInputCompiles();
    void generatorRefuses_data();
    void generatorRefuses();

private:
    // Neither library is closed after use: qsdl_table goes on holding addresses inside them
    // between tests.
    void *m_fake = nullptr;
    void *m_recording = nullptr;
};

void tst_SdlBinding::initTestCase()
{
    // RTLD_LOCAL keeps the libraries' symbols out of the global scope, so a name is found through
    // its handle alone.
    m_fake = dlopen(qPrintable(sdlbindingLibrary(u"fakesdl_3004022"_s)), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_fake, dlerror());
    m_recording = dlopen(qPrintable(sdlbindingLibrary(u"recordsdl"_s)), RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_recording, dlerror());
    recordsdl_args = static_cast<quint64 *>(dlsym(m_recording, "recordsdl_args"));
    recordsdl_struct = static_cast<quint64 *>(dlsym(m_recording, "recordsdl_struct"));
    QVERIFY(recordsdl_args && recordsdl_struct);
}

void tst_SdlBinding::load_data()
{
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<bool>("reportFirst");
    // When false, qsdl_load gets a null pointer and must cope without reporting a name.
    QTest::addColumn<QString>("expectedFirst");

    QTest::newRow("all names") << QStringList() << true << QString();
    // The order of listing must not matter. The slots are 1122, 1216 and 952 in the order given
    // here, so SDL_WriteU8 is the one to report although it stands last.
    QTest::newRow("some missing: lowest slot reported")
            << QStringList { u"SDL_wcstol"_s, u"SDL_SetWindowFillDocument"_s, u"SDL_WriteU8"_s }
            << true << u"SDL_WriteU8"_s;
    QTest::newRow("some missing, no report") << QStringList { u"SDL_WriteU8"_s } << false
                                            << QString();
    // SDL_memset is listed first but SDL_memcpy is expected, again because slot order decides.
    QTest::newRow("the memory functions have slots")
            << QStringList { u"SDL_memset"_s, u"SDL_memcpy"_s, u"SDL_memmove"_s } << true
            << u"SDL_memcpy"_s;
}

void tst_SdlBinding::load()
{
    QFETCH(QStringList, missing);
    QFETCH(bool, reportFirst);
    QFETCH(QString, expectedFirst);

    resolver = {};
    for (const QString &name : std::as_const(missing))
        resolver.missing.insert(name.toLatin1());
    // No SDL name equals this text, so afterwards a pointer that was left alone can be told from
    // one that was set.
    const char *sentinel = "preset";
    const char *first = sentinel;
    const int count = qsdl_load(m_fake, resolveFake, reportFirst ? &first : nullptr);

    // One lookup for each slot, hidden names included: a missing function must not end the loading
    // early.
    QCOMPARE(resolver.calls, QSDL_SLOT_COUNT);
    QCOMPARE(count, missing.size());
    if (expectedFirst.isEmpty()) {
        QCOMPARE(first, sentinel);
    } else {
        // QCOMPARE compares two char pointers by their text. The identity check that follows
        // therefore casts both to void pointers, which are compared by address.
        QCOMPARE(QLatin1StringView(first), expectedFirst);
        // The table's own text, not a copy.
        QCOMPARE(static_cast<const void *>(first),
                 static_cast<const void *>(qsdl_names[qsdl_slot(first)]));
    }
    // Each slot is compared with what dlsym gives for the name at the same index. A name list
    // shifted against the table by even one entry would show here.
    for (int k = 0; k < QSDL_SLOT_COUNT; ++k) {
        const bool absent = missing.contains(QLatin1StringView(qsdl_names[k]));
        QCOMPARE(qsdl_table[k], absent ? nullptr : dlsym(m_fake, qsdl_names[k]));
    }
}

void tst_SdlBinding::reload()
{
    // A library that resolves nothing: every slot is cleared, the first name is reported.
    resolver = {};
    // Filled completely first, since null slots prove that the next load clears them only if they
    // held something before.
    QCOMPARE(qsdl_load(m_fake, resolveFake, nullptr), 0);
    const char *first = nullptr;
    // resolveFake answers null for every name when the handle is null, so the returned count of
    // missing functions equals the number of slots.
    QCOMPARE(qsdl_load(nullptr, resolveFake, &first), QSDL_SLOT_COUNT);
    QCOMPARE(QLatin1StringView(first), "SDL_AcquireCameraFrame"_L1);
    for (int k = 0; k < QSDL_SLOT_COUNT; ++k)
        QVERIFY(!qsdl_table[k]);
    // The numbers pin the layout. SDL_abs (953) directly follows SDL_WriteU8 (952), as upper case
    // sorts before lower case by byte value, while SDL_SetWindowFillDocument (1216) comes after
    // SDL_wcstol (1122): the table is not one sorted run, and a name's place cannot be derived
    // from the alphabet alone.
    QCOMPARE(qsdl_slot("SDL_AcquireCameraFrame"), 0);
    QCOMPARE(qsdl_slot("SDL_WriteU8"), 952);
    QCOMPARE(qsdl_slot("SDL_abs"), 953);
    QCOMPARE(qsdl_slot("SDL_wcstol"), 1122);
    QCOMPARE(qsdl_slot("SDL_SetWindowFillDocument"), 1216);
    // A name without a slot gives -1, which must not be used as an index.
    QCOMPARE(qsdl_slot("SDL_Log"), -1);
}

using RawForwarder = quint64(__attribute__((ms_abi)) *)(quint64, quint64, quint64, quint64,
                                                        quint64, quint64, quint64, quint64,
                                                        quint64);

// In the Windows x64 convention the bits above a narrow argument are undefined, so a library that
// reads the full 32 bits needs them extended first. Each row calls one forwarder with nine raw
// values and states what has to arrive at each position.
void tst_SdlBinding::widening_data()
{
    QTest::addColumn<void *>("forwarder");
    // Per argument position: the value given and the low 32 bits the library must see (-1: all
    // 64 bits pass unchanged).
    QTest::addColumn<QList<quint64>>("given");
    // The marker cannot collide with a sign-extended value: 0xffff8000 is an unsigned literal and
    // becomes 4294934528 as a qint64, which is positive.
    QTest::addColumn<QList<qint64>>("seen");

    const quint64 g = 0xa5a5a5a5a5a5a500; // garbage above the narrow bits
    // The low byte differs by position, so an argument that is swapped, shifted or dropped on the
    // way shows up.
    const QList<quint64> plain = { g | 1, g | 2, g | 3, g | 4, g | 5, g | 6, g | 7, g | 8, g | 9 };
    const QList<qint64> unchanged(9, -1);
    auto row = [&](const char *name, void *forwarder, QList<quint64> given, QList<qint64> seen) {
        QTest::newRow(name) << forwarder << given << seen;
    };
    row("plain: everything passes", reinterpret_cast<void *>(&qsdl_SDL_GetWindowID), plain,
        unchanged);
    row("bool 2nd: zero-extended", reinterpret_cast<void *>(&qsdl_SDL_SetWindowFullscreen),
        { g | 1, g | 0x01, g | 3, g | 4, g | 5, g | 6, g | 7, g | 8, g | 9 },
        { -1, 0x01, -1, -1, -1, -1, -1, -1, -1 });
    // The sign bit is set on purpose, as only then do the two ways of extending differ: 0x8000
    // must become 0xffff8000, not 0x00008000.
    row("Sint16 3rd: sign-extended", reinterpret_cast<void *>(&qsdl_SDL_SetJoystickVirtualAxis),
        { g | 1, g | 2, 0xa5a5a5a5a5a58000, g | 4, g | 5, g | 6, g | 7, g | 8, g | 9 },
        { -1, -1, 0xffff8000, -1, -1, -1, -1, -1, -1 });
    // The counterpart with the top bit set in an unsigned type: 0x8001 must stay 0x8001 and not
    // turn into 0xffff8001.
    row("Uint16 2nd, 3rd: zero-extended", reinterpret_cast<void *>(&qsdl_SDL_RumbleJoystick),
        { g | 1, 0xa5a5a5a5a5a5ffff, 0xa5a5a5a5a5a58001, g | 4, g | 5, g | 6, g | 7, g | 8, g | 9 },
        { -1, 0xffff, 0x8001, -1, -1, -1, -1, -1, -1 });
    row("Sint8 2nd: sign-extended", reinterpret_cast<void *>(&qsdl_SDL_WriteS8),
        { g | 1, g | 0x80, g | 3, g | 4, g | 5, g | 6, g | 7, g | 8, g | 9 },
        { -1, 0xffffff80, -1, -1, -1, -1, -1, -1, -1 });
    row("Uint16 1st: zero-extended", reinterpret_cast<void *>(&qsdl_SDL_SetModState),
        { 0xa5a5a5a5a5a5ffff, g | 2, g | 3, g | 4, g | 5, g | 6, g | 7, g | 8, g | 9 },
        { 0xffff, -1, -1, -1, -1, -1, -1, -1, -1 });
    // Arguments one to four travel in registers and the fifth on the stack, so this forwarder has
    // to extend values in both places.
    row("Uint8 2nd to 5th: registers and stack", reinterpret_cast<void *>(&qsdl_SDL_SetRenderDrawColor),
        { g | 1, g | 0xf2, g | 0xf3, g | 0xf4, g | 0xf5, g | 6, g | 7, g | 8, g | 9 },
        { -1, 0xf2, 0xf3, 0xf4, 0xf5, -1, -1, -1, -1 });
    row("Uint8 4th to 7th: stack slots", reinterpret_cast<void *>(&qsdl_SDL_WriteSurfacePixel),
        { g | 1, g | 2, g | 3, g | 0xf4, g | 0xf5, g | 0xf6, g | 0xf7, g | 8, g | 9 },
        { -1, -1, -1, 0xf4, 0xf5, 0xf6, 0xf7, -1, -1 });
    row("bool 9th: last stack slot", reinterpret_cast<void *>(&qsdl_SDL_PremultiplyAlpha),
        { g | 1, g | 2, g | 3, g | 4, g | 5, g | 6, g | 7, g | 8, g | 0x01 },
        { -1, -1, -1, -1, -1, -1, -1, -1, 0x01 });
}

void tst_SdlBinding::widening()
{
    QFETCH(void *, forwarder);
    QFETCH(QList<quint64>, given);
    QFETCH(QList<qint64>, seen);

    // Every slot now leads to a recording function, so whichever forwarder the row names leaves
    // its arguments in recordsdl_args.
    qsdl_load(m_recording, resolveRecording, nullptr);
    // Cleared so that values recorded for the row before cannot pass for this one's.
    std::fill(recordsdl_args, recordsdl_args + 9, 0);
    // Nine arguments are passed whatever the function declares. The surplus does no harm, as in
    // this convention the caller owns and clears the argument area.
    const quint64 result = reinterpret_cast<RawForwarder>(forwarder)(
            given[0], given[1], given[2], given[3], given[4], given[5], given[6], given[7], given[8]);
    // The result has to come back through the forwarder with all 64 bits as they were.
    QCOMPARE(result, 0x5eed5eed5eed5eedull);
    for (int i = 0; i < 9; ++i) {
        if (seen[i] < 0) {
            QCOMPARE(recordsdl_args[i], given[i]);
        } else {
            // The widened value fills the low 32 bits; in a stack slot the upper half stays.
            QCOMPARE(quint32(recordsdl_args[i]), quint32(seen[i]));
            // Positions 0 to 3 are registers, where a 32-bit write clears the upper half, so only
            // stack slots are held to keep theirs. A fifth argument given as 0xa5a5a5a5a5a5a5f5
            // ends as 0xa5a5a5a5000000f5.
            if (i >= 4)
                QCOMPARE(recordsdl_args[i] >> 32, given[i] >> 32);
        }
    }
}

// Structures cross between two conventions here: C++ callers pass them by value, while the library
// expects an address. The test looks at both ends, at the caller's variable after the call and at
// the bytes the library found.
void tst_SdlBinding::structures()
{
    qsdl_load(m_recording, resolveRecording, nullptr);
    const SDL_GUID guid = { { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } };

    // A structure argument reaches the library as a copy: the caller's stays as it was.
    char text[33];
    SDL_GUID mine = guid;
    qsdl_SDL_GUIDToString(mine, text, int(sizeof text));
    QCOMPARE(memcmp(&mine, &guid, sizeof guid), 0);
    QCOMPARE(memcmp(recordsdl_struct, &guid, sizeof guid), 0);
    // The structure's address occupies position 0, so the buffer is at 1 and its size at 2. The
    // size is an int, whose upper register half means nothing, hence the comparison of 32 bits.
    QCOMPARE(recordsdl_args[1], quint64(quintptr(text)));
    QCOMPARE(quint32(recordsdl_args[2]), quint32(sizeof text));

    Uint16 crc = 0;
    qsdl_SDL_GetJoystickGUIDInfo(mine, nullptr, nullptr, nullptr, &crc);
    QCOMPARE(memcmp(&mine, &guid, sizeof guid), 0);
    // The fifth argument is the first one on the stack. Its arrival shows that the forwarder's own
    // copy of the structure did not displace the caller's stack arguments.
    QCOMPARE(recordsdl_args[4], quint64(quintptr(&crc)));

    const SDL_FColor color = { 0.25f, 0.5f, 0.75f, 1.0f };
    SDL_FColor myColor = color;
    // Just a recognisable number that must arrive as the first argument; the recording function
    // gets it as a plain pointer value.
    auto *pass = reinterpret_cast<SDL_GPURenderPass *>(quintptr(0x1234));
    qsdl_SDL_SetGPUBlendConstants(pass, myColor);
    QCOMPARE(memcmp(&myColor, &color, sizeof color), 0);
    QCOMPARE(memcmp(recordsdl_struct, &color, sizeof color), 0);
    QCOMPARE(recordsdl_args[0], quint64(0x1234));

    // A structure result: the library fills the caller's buffer, whose address comes back.
    const SDL_GUID filled = qsdl_SDL_StringToGUID("ignored");
    for (int i = 0; i < 16; ++i)
        QCOMPARE(filled.data[i], Uint8(i + 1));
    QCOMPARE(recordsdl_args[1], quint64(quintptr("ignored")));
    using RawResult = void *(__attribute__((ms_abi)) *)(void *, const char *);
    SDL_GUID buffer {};
    // Called through a type that spells out the hidden result pointer. A normal C++ call consumes
    // the returned address itself, so a forwarder that lost it would go unnoticed by the check
    // above.
    QCOMPARE(reinterpret_cast<RawResult>(&qsdl_SDL_StringToGUID)(&buffer, "x"),
             static_cast<void *>(&buffer));
    QCOMPARE(buffer.data[15], Uint8(16));
}

// A native callback handed to a Windows library would look for its arguments in the wrong
// registers, so such calls must fail to compile. Rows that must be refused stand beside similar
// ones that must compile, which shows that the convention decides. The expected phrases are GCC's
// wording.
void tst_SdlBinding::callbackConvention_data()
{
    QTest::addColumn<QByteArray>("code");  // a call site of the Windows-host build
    QTest::addColumn<QString>("refusal"); // what the compiler says, or empty when it compiles

    const QString conversion = u"invalid conversion"_s;
    QTest::newRow("Windows-convention filter")
            << QByteArray("static bool QSDL_MSABI f(void *, SDL_Event *) { return true; }\n"
                          "bool use() { return SDL_AddEventWatch(f, nullptr); }\n")
            << QString();
    QTest::newRow("native filter")
            << QByteArray("static bool f(void *, SDL_Event *) { return true; }\n"
                          "bool use() { return SDL_AddEventWatch(f, nullptr); }\n")
            << conversion;
    // A lambda reaches a function pointer through its own conversion operator, which is why the
    // message differs from that for a plain function.
    QTest::newRow("native lambda")
            << QByteArray("bool use() {\n"
                          "    auto native = [](void *, SDL_Event *) { return true; };\n"
                          "    return SDL_AddEventWatch(native, nullptr);\n"
                          "}\n")
            << u"invalid user-defined conversion"_s;
    QTest::newRow("native dialog callback")
            << QByteArray("static void f(void *, const char *const *, int) { }\n"
                          "void use() {\n"
                          "    SDL_ShowSaveFileDialog(f, nullptr, nullptr, nullptr, 0, nullptr);\n"
                          "}\n")
            << conversion;
    // Here the pointer travels outwards: the library would store a Windows-convention address in a
    // variable that the caller would then call natively.
    QTest::newRow("native filter read back")
            << QByteArray("bool use() {\n"
                          "    SDL_EventFilter f;\n"
                          "    void *u;\n"
                          "    return SDL_GetEventFilter(&f, &u);\n"
                          "}\n")
            << conversion;
    QTest::newRow("native log output as the result")
            << QByteArray("SDL_LogOutputFunction use() {\n"
                          "    return SDL_GetDefaultLogOutputFunction();\n"
                          "}\n")
            << conversion;
    QTest::newRow("Windows-convention log output as the result")
            << QByteArray("qsdl_LogOutputFunction use() {\n"
                          "    return SDL_GetDefaultLogOutputFunction();\n"
                          "}\n")
            << QString();
    QTest::newRow("native procedure as the result")
            << QByteArray("SDL_FunctionPointer use() {\n"
                          "    return SDL_GL_GetProcAddress(\"glClear\");\n"
                          "}\n")
            << conversion;
    QTest::newRow("Windows-convention procedure as the result")
            << QByteArray("qsdl_FunctionPointer use(SDL_SharedObject *o) {\n"
                          "    return SDL_LoadFunction(o, \"f\");\n"
                          "}\n")
            << QString();
    // The thread function f has the right type, so the refusal can come from the begin function
    // alone.
    QTest::newRow("native thread begin function")
            << QByteArray("static void begin() { }\n"
                          "SDL_Thread *use(qsdl_ThreadFunction f) {\n"
                          "    return SDL_CreateThreadRuntime(f, \"t\", nullptr, begin, nullptr);\n"
                          "}\n")
            << conversion;
    QTest::newRow("native thread end function")
            << QByteArray("static void end() { }\n"
                          "SDL_Thread *use(SDL_PropertiesID p) {\n"
                          "    return SDL_CreateThreadWithPropertiesRuntime(p, nullptr, end);\n"
                          "}\n")
            << conversion;
    // Null converts to either kind of pointer and must go on being accepted for both arguments.
    QTest::newRow("the library's own thread functions")
            << QByteArray("SDL_Thread *use(qsdl_ThreadFunction f) {\n"
                          "    return SDL_CreateThreadRuntime(f, \"t\", nullptr, nullptr, nullptr);\n"
                          "}\n")
            << QString();
    // The structure's type matches the parameter, so no conversion can fail although the callbacks
    // inside are native. The refusal is a message attached to the function itself.
    QTest::newRow("structure of native callbacks")
            << QByteArray("SDL_IOStream *use(const SDL_IOStreamInterface *i) {\n"
                          "    return SDL_OpenIO(i, nullptr);\n"
                          "}\n")
            << u"SDL_OpenIO takes a structure of callbacks"_s;
}

void tst_SdlBinding::callbackConvention()
{
    QFETCH(QByteArray, code);
    QFETCH(QString, refusal);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QFile use(out.filePath(u"use.cpp"_s));
    QVERIFY(use.open(QIODevice::WriteOnly));
    use.write("#include \"qsdlforwarders.h\"\n" + code);
    // Closed before the compiler starts, as the text may still sit in the buffer until then.
    use.close();
    QProcess process;
    // Compiled to the end: the refusal by attribute comes only with code generation.
    const QString binding =
            qEnvironmentVariable("DRAVONI_SOURCE") + "/platforms/cosmosdl/sdlbinding"_L1;
    process.start(u"c++"_s, { u"-std=c++20"_s, u"-c"_s, u"-I"_s, binding, use.fileName(), u"-o"_s,
                              out.filePath(u"use.o"_s) });
    QVERIFY(process.waitForFinished(60000));
    const QString diagnostics = QString::fromLocal8Bit(process.readAllStandardError());
    if (refusal.isEmpty()) {
        QVERIFY2(process.exitCode() == 0, qPrintable(diagnostics));
    } else {
        QVERIFY2(process.exitCode() != 0, "compiled");
        // A failed compilation alone proves little, since a missing header fails too; the text has
        // to name the intended reason.
        QVERIFY2(diagnostics.contains(refusal), qPrintable(diagnostics));
    }
}

void tst_SdlBinding::generatedOutputIsCurrent()
{
    QProcess process;
    // With --check the verdict is the exit code; on failure the generator's own error text becomes
    // the test's message.
    process.start(python(), { generator(), u"--check"_s });
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
}

void tst_SdlBinding::generatorTinyInputCompiles()
{
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess process;
    process.start(python(), { generator(), u"--headers"_s, testData(u"tiny/SDL3"_s),
                              u"--layout"_s, testData(u"tiny/layout.json"_s), u"--out"_s,
                              out.path() });
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    // The header declares the forwarders, the list expands, the assembly assembles.
    QFile use(out.filePath(u"use.cpp"_s));
    QVERIFY(use.open(QIODevice::WriteOnly));
    // The entry list is a run of macro calls whose meaning the including file decides. Here each
    // becomes a declaration, which compiles only if the result and parameter texts are valid C++.
    // The last function calls two forwarders to check the header's declarations.
    use.write("#include \"qsdlforwarders.h\"\n"
              "#define QSDL_ENTRY(name, result, params, args) extern \"C\" result mine_##name params;\n"
              "#define QSDL_CALLBACK_ENTRY QSDL_ENTRY\n"
              "#include \"qsdlentries.inc\"\n"
              "static_assert(QSDL_ENTRY_COUNT == 4);\n"
              "int use(SDL_Tiny *t) { SDL_TinyKeep(t, true, 7); return SDL_TinyCount(t); }\n");
    use.close();
    // The second command needs the capital S in the file name: it makes the compiler driver
    // preprocess the assembly before assembling it.
    const QStringList compile[] = {
        { u"-std=c++20"_s, u"-c"_s, u"-I"_s, testData(u"tiny"_s), u"-I"_s, out.path(),
          out.filePath(u"use.cpp"_s), u"-o"_s, out.filePath(u"use.o"_s) },
        { u"-c"_s, out.filePath(u"qsdlforwarders.S"_s), u"-o"_s, out.filePath(u"fwd.o"_s) },
    };
    for (const QStringList &arguments : compile) {
        process.start(u"c++"_s, arguments);
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }
    process.start(u"nm"_s, { out.filePath(u"fwd.o"_s) });
    QVERIFY(process.waitForFinished(60000));
    const QByteArray symbols = process.readAllStandardOutput();
    // nm marks a global symbol in the code section with "T", so this also fails if the forwarder
    // is there but not exported.
    QVERIFY2(symbols.contains("T qsdl_SDL_TinyKeep"), symbols.constData());
    // SDL_TinyCopy is among the tiny input's slots, yet it must not get a forwarder.
    QVERIFY2(!symbols.contains("qsdl_SDL_TinyCopy"), symbols.constData());
}

// Each row pairs one faulty input with an otherwise usable one, so the expected error has a single
// cause.
void tst_SdlBinding::generatorRefuses_data()
{
    QTest::addColumn<QString>("headers");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("error");

    QTest::newRow("unparsable declaration")
            << u"malformed/SDL3"_s << u"tiny/layout.json"_s
            << u"generate.py: error: cannot parse parameter 'int (*cb)(void)' of SDL_TinyCount\n"_s;
    QTest::newRow("slot count off") << u"tiny/SDL3"_s << u"malformed/layout-count.json"_s
                                    << u"generate.py: error: 4 slots instead of 5\n"_s;
    QTest::newRow("anchor off") << u"tiny/SDL3"_s << u"malformed/layout-anchor.json"_s
                                << u"generate.py: error: slot 0 holds SDL_TinyCopy instead of SDL_TinyCount\n"_s;
    // The header calls for zero extension and the layout for sign extension of the same argument.
    // The generator has to stop instead of preferring one of them.
    QTest::newRow("widening table disagrees")
            << u"tiny/SDL3"_s << u"malformed/layout-widen.json"_s
            << u"generate.py: error: SDL_TinyKeep: narrow arguments {'2': 'u8'} do not match "
               "the widening table {'2': 's8'}\n"_s;
}

void tst_SdlBinding::generatorRefuses()
{
    QFETCH(QString, headers);
    QFETCH(QString, layout);
    QFETCH(QString, error);

    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess process;
    process.start(python(), { generator(), u"--headers"_s, testData(headers), u"--layout"_s,
                              testData(layout), u"--out"_s, out.path() });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    // Compared in full, so a Python traceback or an additional warning fails the test as well.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), error);
    // The refusal must come before any output: a partly written set could mix files of two
    // different states.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
}

// No window system is needed; a core application suffices for running the child processes.
QTEST_GUILESS_MAIN(tst_SdlBinding)
#include "tst_sdlbinding.moc"
