// Keyboard input through cosmosdl: real key presses from the X server, and SDL key and text
// events put into SDL's own queue for the cases a keyboard cannot produce on demand.
#include "recordingwindow.h"
#include "samemillisecond.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QRasterWindow>

#include <optional>

using namespace InputTest;
using namespace Qt::StringLiterals;

class tst_Keyboard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void realKeys_data();
    void realKeys();
    void modifierKeys_data();
    void modifierKeys();
    void typing();
    void sameKeyAgain_data();
    void sameKeyAgain();
    void heldKeyRepeats();
    void translation_data();
    void translation();
    void textTravelsWithItsKey();
    void wakeUpsDoNotPartKeyAndText_data();
    void wakeUpsDoNotPartKeyAndText();
    void typingWhileRepainting();
    void releaseRemembersText();
    void autoRepeat();
    void strayText_data();
    void strayText();

private:
    std::unique_ptr<RecordingWindow> window;
};

// One window for all cases: what is under test is the translation, not the window's lifetime.
void tst_Keyboard::initTestCase()
{
    window = std::make_unique<RecordingWindow>();
    window->setGeometry(100, 100, 300, 200);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_Keyboard::cleanupTestCase()
{
    window.reset();
    QTRY_VERIFY(integration()->windowMap.isEmpty());
}

void tst_Keyboard::init()
{
    window->records.clear();
    integration()->keyText.clear();
}

// Modifier keys arrive as key events of their own; these tests look at the key they modify.
static QList<InputRecord> withoutModifierKeys(const QList<InputRecord> &records)
{
    QList<InputRecord> out;
    for (const InputRecord &r : records) {
        if (r.key != Qt::Key_Shift && r.key != Qt::Key_Control && r.key != Qt::Key_Alt)
            out.append(r);
    }
    return out;
}

// The toolkit's key for one typed character is its upper case.
static int qtKeyOf(const QString &text)
{
    return text.size() == 1 ? int(QChar::toUpper(text.at(0).unicode())) : 0;
}

void tst_Keyboard::realKeys_data()
{
    // xdotool key argument; "#sym" sends sym's keycode, "@sym" the key left of 1 bound to sym
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<quint32>("virtualKey");

    const Qt::KeyboardModifiers none;
    QTest::newRow("letter") << u"a"_s << int(Qt::Key_A) << u"a"_s << none << 4u << 0x61u;
    QTest::newRow("shifted letter") << u"shift+b"_s << int(Qt::Key_B) << u"B"_s
                                    << Qt::KeyboardModifiers(Qt::ShiftModifier) << 5u << 0x62u;
    QTest::newRow("ctrl+c") << u"ctrl+c"_s << int(Qt::Key_C) << QString()
                            << Qt::KeyboardModifiers(Qt::ControlModifier) << 6u << 0x63u;
    QTest::newRow("digit") << u"7"_s << int(Qt::Key_7) << u"7"_s << none << 36u << 0x37u;
    QTest::newRow("return") << u"Return"_s << int(Qt::Key_Return) << u"\r"_s << none << 40u << 0x0Du;
    QTest::newRow("escape") << u"Escape"_s << int(Qt::Key_Escape) << u"\x1b"_s << none << 41u << 0x1Bu;
    QTest::newRow("backspace") << u"BackSpace"_s << int(Qt::Key_Backspace) << u"\b"_s << none
                               << 42u << 0x08u;
    QTest::newRow("tab") << u"Tab"_s << int(Qt::Key_Tab) << u"\t"_s << none << 43u << 0x09u;
    QTest::newRow("shift+tab") << u"shift+Tab"_s << int(Qt::Key_Backtab) << u"\t"_s
                               << Qt::KeyboardModifiers(Qt::ShiftModifier) << 43u << 0x09u;
    QTest::newRow("delete") << u"Delete"_s << int(Qt::Key_Delete) << u"\x7f"_s << none << 76u << 0x7Fu;
    QTest::newRow("insert") << u"Insert"_s << int(Qt::Key_Insert) << QString() << none << 73u
                            << 0x40000049u;
    QTest::newRow("left") << u"Left"_s << int(Qt::Key_Left) << QString() << none << 80u << 0x40000050u;
    QTest::newRow("right") << u"Right"_s << int(Qt::Key_Right) << QString() << none << 79u << 0x4000004Fu;
    QTest::newRow("up") << u"Up"_s << int(Qt::Key_Up) << QString() << none << 82u << 0x40000052u;
    QTest::newRow("down") << u"Down"_s << int(Qt::Key_Down) << QString() << none << 81u << 0x40000051u;
    QTest::newRow("home") << u"Home"_s << int(Qt::Key_Home) << QString() << none << 74u << 0x4000004Au;
    QTest::newRow("end") << u"End"_s << int(Qt::Key_End) << QString() << none << 77u << 0x4000004Du;
    QTest::newRow("page up") << u"Prior"_s << int(Qt::Key_PageUp) << QString() << none << 75u
                             << 0x4000004Bu;
    QTest::newRow("page down") << u"Next"_s << int(Qt::Key_PageDown) << QString() << none << 78u
                               << 0x4000004Eu;
    QTest::newRow("right shift+tab") << u"#Shift_R+Tab"_s << int(Qt::Key_Backtab) << u"\t"_s
                                     << Qt::KeyboardModifiers(Qt::ShiftModifier) << 43u << 0x09u;
    QTest::newRow("right ctrl+home") << u"#Control_R+Home"_s << int(Qt::Key_Home) << QString()
                                     << Qt::KeyboardModifiers(Qt::ControlModifier) << 74u
                                     << 0x4000004Au;
    QTest::newRow("F12") << u"#F12"_s << int(Qt::Key_F12) << QString() << none << 69u << 0x40000045u;
    QTest::newRow("alt+F5") << u"alt+#F5"_s << int(Qt::Key_F5) << QString()
                            << Qt::KeyboardModifiers(Qt::AltModifier) << 62u << 0x4000003Eu;
    QTest::newRow("keypad enter") << u"KP_Enter"_s << int(Qt::Key_Enter) << u"\r"_s
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << 88u << 0x40000058u;
    QTest::newRow("keypad slash") << u"#KP_Divide"_s << int(Qt::Key_Slash) << u"/"_s
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << 84u << 0x40000054u;
    // The keypad's navigation keys, Num Lock off: SDL names them by their digits, and with no
    // text to decide, the digit is the key.
    const Qt::KeyboardModifiers keypad(Qt::KeypadModifier);
    QTest::newRow("keypad end") << u"KP_End"_s << int(Qt::Key_1) << QString() << keypad << 89u
                                << 0x40000059u;
    QTest::newRow("keypad up") << u"KP_Up"_s << int(Qt::Key_8) << QString() << keypad << 96u
                               << 0x40000060u;
    QTest::newRow("keypad page up") << u"KP_Prior"_s << int(Qt::Key_9) << QString() << keypad
                                    << 97u << 0x40000061u;
    QTest::newRow("keypad insert") << u"KP_Insert"_s << int(Qt::Key_0) << QString() << keypad
                                   << 98u << 0x40000062u;
    QTest::newRow("keypad delete") << u"KP_Delete"_s << int(Qt::Key_Period) << QString() << keypad
                                   << 99u << 0x40000063u;
    // A letter the test's keyboard layout lacks, put on the key left of 1 (as a French layout
    // has é on a key of its own).
    QTest::newRow("e acute") << u"@eacute"_s << int(Qt::Key_Eacute) << u"\u00e9"_s << none << 53u
                             << 0xE9u;
}

namespace {

// SDL's key for a scancode, as its keymap holds it now.
SDL_Keycode sdlKeyOf(SDL_Scancode scancode)
{
    SDL_Keycode key = SDLK_UNKNOWN;
    onSdlThread([&] { key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false); });
    return key;
}

// Changes the symbols of the key with the X keycode, and waits until SDL's keymap shows the
// change: a key sent before that is read with the old keymap (or with one the X server no
// longer has).
bool bindKey(const QString &keycode, const QString &symbols, SDL_Scancode scancode,
             SDL_Keycode expected)
{
    QProcess p;
    p.start(u"xmodmap"_s, { u"-e"_s, u"keycode %1 = %2"_s.arg(keycode, symbols) });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return false;
    return QTest::qWaitFor([&] { return sdlKeyOf(scancode) == expected; });
}

} // namespace

void tst_Keyboard::realKeys()
{
    QFETCH(QString, keys);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(quint32, scanCode);
    QFETCH(quint32, virtualKey);

    QStringList parts = keys.split(u'+');
    std::optional<QString> rebound; // the X keycode of the key bound to another symbol
    const auto restore = qScopeGuard([&] {
        if (rebound)
            bindKey(*rebound, u"grave asciitilde"_s, SDL_SCANCODE_GRAVE, SDLK_GRAVE);
    });
    for (QString &part : parts) {
        if (part.startsWith(u'#')) {
            part = keycodeOf(part.mid(1));
            QVERIFY(!part.isEmpty());
        } else if (part.startsWith(u'@')) {
            // xdotool would bind a symbol missing from the keymap to a spare keycode just for
            // the moment of the key, and undo it at once: the client reads the keymap when the
            // key arrives, perhaps already undone, and gets no key at all. So the test binds it
            // for as long as the key takes, and sends the keycode once SDL knows the binding.
            const QString keycode = keycodeOf(u"grave"_s);
            QVERIFY(!keycode.isEmpty());
            rebound = keycode;
            QVERIFY(bindKey(keycode, part.mid(1), SDL_SCANCODE_GRAVE, SDL_Keycode(virtualKey)));
            part = keycode;
        }
    }
    QVERIFY(activate(window.get()));
    window->records.clear();
    const QString error = xdotool({ u"key"_s, parts.join(u'+') });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(withoutModifierKeys(window->keys()).size(), 2);

    const QList<InputRecord> records = withoutModifierKeys(window->keys());
    const InputRecord &press = records[0];
    const InputRecord &release = records[1];
    QCOMPARE(press.type, QEvent::KeyPress);
    QCOMPARE(release.type, QEvent::KeyRelease);
    // xdotool lets go of the modifiers first: the release sees them no longer held, and each
    // event judges Shift+Tab by its own modifiers.
    QCOMPARE(Qt::Key(press.key), Qt::Key(key));
    QCOMPARE(Qt::Key(release.key), Qt::Key(key == Qt::Key_Backtab ? Qt::Key_Tab : key));
    QCOMPARE(press.modifiers, modifiers);
    QCOMPARE(release.modifiers, modifiers & Qt::KeypadModifier);
    for (const InputRecord &r : records) {
        QCOMPARE(r.text, text);
        QVERIFY(!r.autoRepeat);
        QCOMPARE(r.scanCode, scanCode);
        QCOMPARE(hex(r.virtualKey), hex(virtualKey));
    }
    QVERIFY(press.timestamp > 0);
    QVERIFY(release.timestamp >= press.timestamp);
}

void tst_Keyboard::modifierKeys_data()
{
    // Each key goes out by its keycode: xdotool sends a right-hand modifier's key sym with the
    // left-hand one held as well.
    QTest::addColumn<QString>("modifierKey");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifier");
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<quint32>("sdlMod"); // SDL's bit for this key
    QTest::addColumn<QString>("letterText"); // what the letter x types with the key held
    QTest::addColumn<QString>("navigationKey");
    QTest::addColumn<int>("navigation");
    QTest::addColumn<quint32>("navigationScanCode");

    const Qt::KeyboardModifiers shift(Qt::ShiftModifier), ctrl(Qt::ControlModifier),
            alt(Qt::AltModifier), meta(Qt::MetaModifier);
    // SDL gives no text with Ctrl or Alt held.
    QTest::newRow("left shift") << u"Shift_L"_s << int(Qt::Key_Shift) << shift << 225u
                                << quint32(SDL_KMOD_LSHIFT) << u"X"_s << u"Home"_s
                                << int(Qt::Key_Home) << 74u;
    QTest::newRow("right shift") << u"Shift_R"_s << int(Qt::Key_Shift) << shift << 229u
                                 << quint32(SDL_KMOD_RSHIFT) << u"X"_s << u"End"_s
                                 << int(Qt::Key_End) << 77u;
    QTest::newRow("left ctrl") << u"Control_L"_s << int(Qt::Key_Control) << ctrl << 224u
                               << quint32(SDL_KMOD_LCTRL) << QString() << u"Left"_s
                               << int(Qt::Key_Left) << 80u;
    QTest::newRow("right ctrl") << u"Control_R"_s << int(Qt::Key_Control) << ctrl << 228u
                                << quint32(SDL_KMOD_RCTRL) << QString() << u"Right"_s
                                << int(Qt::Key_Right) << 79u;
    QTest::newRow("left alt") << u"Alt_L"_s << int(Qt::Key_Alt) << alt << 226u
                              << quint32(SDL_KMOD_LALT) << QString() << u"Up"_s << int(Qt::Key_Up)
                              << 82u;
    QTest::newRow("right alt") << u"Alt_R"_s << int(Qt::Key_Alt) << alt << 230u
                               << quint32(SDL_KMOD_RALT) << QString() << u"Down"_s
                               << int(Qt::Key_Down) << 81u;
    QTest::newRow("left super") << u"Super_L"_s << int(Qt::Key_Meta) << meta << 227u
                                << quint32(SDL_KMOD_LGUI) << u"x"_s << u"Prior"_s
                                << int(Qt::Key_PageUp) << 75u;
    QTest::newRow("right super") << u"Super_R"_s << int(Qt::Key_Meta) << meta << 231u
                                 << quint32(SDL_KMOD_RGUI) << u"x"_s << u"Next"_s
                                 << int(Qt::Key_PageDown) << 78u;
}

// A modifier key held while a letter and a navigation key are typed: the modifier key's own
// press carries its flag, both keys typed under it carry it, and its release carries none.
void tst_Keyboard::modifierKeys()
{
    QFETCH(QString, modifierKey);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifier);
    QFETCH(quint32, scanCode);
    QFETCH(quint32, sdlMod);
    QFETCH(QString, letterText);
    QFETCH(QString, navigationKey);
    QFETCH(int, navigation);
    QFETCH(quint32, navigationScanCode);

    const QString modifierCode = keycodeOf(modifierKey);
    QVERIFY2(!modifierCode.isEmpty(), qPrintable(modifierKey + u" has no keycode"_s));
    const QString letterCode = keycodeOf(u"x"_s);
    QVERIFY(!letterCode.isEmpty());
    const QString navigationCode = keycodeOf(navigationKey);
    QVERIFY2(!navigationCode.isEmpty(), qPrintable(navigationKey + u" has no keycode"_s));
    // Scancode-based keys: SDL's keycode is the scancode with bit 30 set.
    const quint32 virtualKey = SDL_SCANCODE_TO_KEYCODE(scanCode);
    const quint32 navigationVirtualKey = SDL_SCANCODE_TO_KEYCODE(navigationScanCode);
    // A keymap that makes the key something else (Alt_R as AltGr) tests nothing here.
    QCOMPARE(hex(sdlKeyOf(SDL_Scancode(scanCode))), hex(virtualKey));

    QVERIFY(activate(window.get()));
    window->records.clear();
    const QString error = xdotool({ u"keydown"_s, modifierCode, u"key"_s, letterCode,
                                    navigationCode, u"keyup"_s, modifierCode });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(window->keys().size(), 6);

    const QList<InputRecord> r = window->keys();
    const QList<QEvent::Type> types = { r[0].type, r[1].type, r[2].type,
                                        r[3].type, r[4].type, r[5].type };
    QCOMPARE(types, QList<QEvent::Type>({ QEvent::KeyPress, QEvent::KeyPress, QEvent::KeyRelease,
                                          QEvent::KeyPress, QEvent::KeyRelease,
                                          QEvent::KeyRelease }));
    for (const InputRecord &rec : r)
        QVERIFY(!rec.autoRepeat);

    // The modifier key itself: SDL counts it held from its own press on.
    for (const InputRecord &own : { r[0], r[5] }) {
        QCOMPARE(Qt::Key(own.key), Qt::Key(key));
        QCOMPARE(own.text, QString());
        QCOMPARE(own.scanCode, scanCode);
        QCOMPARE(hex(own.virtualKey), hex(virtualKey));
    }
    QCOMPARE(r[0].handedModifiers, modifier);
    QCOMPARE(hex(r[0].nativeModifiers), hex(sdlMod));
    QCOMPARE(r[5].handedModifiers, Qt::NoModifier);
    QCOMPARE(hex(r[5].nativeModifiers), hex(0));

    // What was typed while it was held.
    for (const InputRecord &typed : { r[1], r[2], r[3], r[4] }) {
        QCOMPARE(typed.modifiers, modifier);
        QCOMPARE(hex(typed.nativeModifiers), hex(sdlMod));
    }
    for (const InputRecord &letter : { r[1], r[2] }) {
        QCOMPARE(Qt::Key(letter.key), Qt::Key_X);
        QCOMPARE(letter.text, letterText);
        QCOMPARE(letter.scanCode, quint32(SDL_SCANCODE_X));
        QCOMPARE(hex(letter.virtualKey), hex(SDLK_X));
    }
    for (const InputRecord &nav : { r[3], r[4] }) {
        QCOMPARE(Qt::Key(nav.key), Qt::Key(navigation));
        QCOMPARE(nav.text, QString());
        QCOMPARE(nav.scanCode, navigationScanCode);
        QCOMPARE(hex(nav.virtualKey), hex(navigationVirtualKey));
    }
}

void tst_Keyboard::typing()
{
    QVERIFY(activate(window.get()));
    window->records.clear();
    const QString typed = u"hello, World! 42"_s;
    const QString error = xdotool({ u"type"_s, u"--delay"_s, u"5"_s, typed });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(withoutModifierKeys(window->ofType({ QEvent::KeyRelease })).size(), typed.size());

    QString pressed;
    ulong last = 0;
    for (const InputRecord &r : withoutModifierKeys(window->keys())) {
        QVERIFY(r.timestamp >= last);
        last = r.timestamp;
        if (r.type != QEvent::KeyPress)
            continue;
        pressed += r.text;
        QCOMPARE(r.key, qtKeyOf(r.text));
        const bool shifted = r.text == u"W"_s || r.text == u"!"_s;
        QCOMPARE(r.modifiers, shifted ? Qt::ShiftModifier : Qt::NoModifier);
    }
    QCOMPARE(pressed, typed);
}

void tst_Keyboard::sameKeyAgain_data()
{
    QTest::addColumn<int>("times");
    QTest::newRow("twice") << 2;
    QTest::newRow("three times") << 3;
}

// A key pressed again at once after its release, within the X server's same millisecond, as an
// input program or a remote desktop types it: every press and release arrives, and none is an
// auto-repeat.
void tst_Keyboard::sameKeyAgain()
{
    QFETCH(int, times);
    QVERIFY(activate(window.get()));
    window->records.clear();
    const SameMillisecond same("l", times - 1);
    QStringList args = { u"key"_s, u"--delay"_s, u"0"_s };
    for (int i = 0; i < times; ++i)
        args.append(u"l"_s);
    const QString error = xdotool(args);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Every press has come and the last release after it, whether releases went missing or not.
    QTRY_VERIFY(window->ofType({ QEvent::KeyPress }).size() == times
                && window->keys().constLast().type == QEvent::KeyRelease);
    QCOMPARE(same.stamped(), times - 1);

    const QList<InputRecord> r = window->keys();
    QStringList seen;
    QStringList typed;
    for (const InputRecord &k : r) {
        seen.append(k.type == QEvent::KeyRelease ? u"release"_s
                                                 : k.autoRepeat ? u"repeat"_s : u"press"_s);
        QCOMPARE(k.key, int(Qt::Key_L));
        QCOMPARE(k.text, u"l"_s);
    }
    for (int i = 0; i < times; ++i)
        typed << u"press"_s << u"release"_s;
    QCOMPARE(seen.join(u' '), typed.join(u' '));
}

// A key held down repeats as presses alone, each marked as a repeat, and ends with one release.
void tst_Keyboard::heldKeyRepeats()
{
    QVERIFY(activate(window.get()));
    window->records.clear();
    auto letGo = qScopeGuard([] { xdotool({ u"keyup"_s, u"l"_s }); });
    QString error = xdotool({ u"keydown"_s, u"l"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY(window->keys().size() >= 3);
    letGo.dismiss();
    error = xdotool({ u"keyup"_s, u"l"_s });
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_COMPARE(window->ofType({ QEvent::KeyRelease }).size(), 1);

    const QList<InputRecord> r = window->keys();
    for (int i = 0; i < r.size(); ++i) {
        const bool last = i == r.size() - 1;
        QCOMPARE(r[i].type, last ? QEvent::KeyRelease : QEvent::KeyPress);
        QCOMPARE(r[i].autoRepeat, i > 0 && !last);
        QCOMPARE(r[i].key, int(Qt::Key_L));
        QCOMPARE(r[i].text, u"l"_s);
    }
}

void tst_Keyboard::translation_data()
{
    QTest::addColumn<int>("scancode");
    QTest::addColumn<quint32>("keycode");
    QTest::addColumn<int>("mod");
    QTest::addColumn<QByteArray>("typed"); // empty: no text input follows the key-down
    QTest::addColumn<int>("key"); // 0: nothing delivered
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers keypad(Qt::KeypadModifier);
    auto row = [](const char *name, int scancode, quint32 keycode, int mod, QByteArray typed,
                  int key, QString text, Qt::KeyboardModifiers modifiers) {
        QTest::newRow(name) << scancode << keycode << mod << typed << key << text << modifiers;
    };
    // The table of scancode-based keycodes.
    row("CapsLock", 57, 0x40000039, 0, {}, Qt::Key_CapsLock, {}, none);
    row("F1", 58, 0x4000003A, 0, {}, Qt::Key_F1, {}, none);
    row("F12", 69, 0x40000045, 0, {}, Qt::Key_F12, {}, none);
    row("PrintScreen", 70, 0x40000046, 0, {}, Qt::Key_Print, {}, none);
    row("Pause", 72, 0x40000048, 0, {}, Qt::Key_Pause, {}, none);
    row("Insert", 73, 0x40000049, 0, {}, Qt::Key_Insert, {}, none);
    row("PageDown", 78, 0x4000004E, 0, {}, Qt::Key_PageDown, {}, none);
    row("Up", 82, 0x40000052, 0, {}, Qt::Key_Up, {}, none);
    row("Numlock", 83, 0x40000053, 0, {}, Qt::Key_NumLock, {}, none);
    row("Application", 101, 0x40000065, 0, {}, Qt::Key_Menu, {}, none);
    row("F13", 104, 0x40000068, 0, {}, Qt::Key_F13, {}, none);
    row("F24", 115, 0x40000073, 0, {}, Qt::Key_F24, {}, none);
    row("Menu", 118, 0x40000076, 0, {}, Qt::Key_Menu, {}, none);
    row("Mute", 127, 0x4000007F, 0, {}, Qt::Key_VolumeMute, {}, none);
    row("VolumeDown", 129, 0x40000081, 0, {}, Qt::Key_VolumeDown, {}, none);
    row("Left Ctrl", 224, 0x400000E0, 0, {}, Qt::Key_Control, {}, none);
    row("Right GUI", 231, 0x400000E7, 0, {}, Qt::Key_Meta, {}, none);
    row("ModeSwitch", 257, 0x40000101, 0, {}, Qt::Key_AltGr, {}, none);
    row("MediaPlayPause", 271, 0x4000010F, 0, {}, Qt::Key_MediaTogglePlayPause, {}, none);
    row("AC Refresh", 285, 0x4000011D, 0, {}, Qt::Key_Refresh, {}, none);
    // Keypad: the flag for scancodes 84..99, and the typed text decides the key.
    row("keypad enter", 88, 0x40000058, 0, {}, Qt::Key_Enter, u"\r"_s, keypad);
    row("keypad 1 without text", 89, 0x40000059, 0, {}, Qt::Key_1, {}, keypad);
    row("keypad 7 with text", 95, 0x4000005F, 0, "7", Qt::Key_7, u"7"_s, keypad);
    row("keypad period typing a comma", 99, 0x40000063, 0, ",", Qt::Key_Comma, u","_s, keypad);
    row("keypad equals", 103, 0x40000067, 0, {}, 0, {}, none);
    // Control keys and their texts.
    row("return", 40, 0x0D, 0, {}, Qt::Key_Return, u"\r"_s, none);
    row("escape", 41, 0x1B, 0, {}, Qt::Key_Escape, u"\x1b"_s, none);
    row("backspace", 42, 0x08, 0, {}, Qt::Key_Backspace, u"\b"_s, none);
    row("tab", 43, 0x09, 0, {}, Qt::Key_Tab, u"\t"_s, none);
    row("shift+tab", 43, 0x09, SDL_KMOD_RSHIFT, {}, Qt::Key_Backtab, u"\t"_s,
        Qt::KeyboardModifiers(Qt::ShiftModifier));
    row("delete", 76, 0x7F, 0, {}, Qt::Key_Delete, u"\x7f"_s, none);
    // Fallbacks: typed text, then the keycode's upper case.
    row("ctrl+c", 6, 0x63, SDL_KMOD_LCTRL, {}, Qt::Key_C, {}, Qt::KeyboardModifiers(Qt::ControlModifier));
    row("right ctrl alone", 6, 0x63, 0x0080, {}, Qt::Key_C, {}, Qt::KeyboardModifiers(Qt::ControlModifier));
    row("num and caps lock", 4, 0x61, 0x3000, "A", Qt::Key_A, u"A"_s, none);
    row("shift and mode", 4, 0x61, 0x4001, "A", Qt::Key_A, u"A"_s,
        Qt::ShiftModifier | Qt::GroupSwitchModifier);
    row("alt and gui", 4, 0x61, SDL_KMOD_RALT | SDL_KMOD_LGUI, {}, Qt::Key_A, {},
        Qt::AltModifier | Qt::MetaModifier);
    row("left alt", 4, 0x61, SDL_KMOD_LALT, {}, Qt::Key_A, {}, Qt::KeyboardModifiers(Qt::AltModifier));
    row("right gui", 4, 0x61, SDL_KMOD_RGUI, {}, Qt::Key_A, {}, Qt::KeyboardModifiers(Qt::MetaModifier));
    row("two characters", 4, 0x61, 0, "ab", Qt::Key_unknown, u"ab"_s, none);
    row("letter and combining accent", 8, 0x65, 0, "e\xcc\x81", Qt::Key_unknown, u"e\u0301"_s, none);
    row("character beyond the BMP", 4, 0x61, 0, "\xf0\x9d\x92\x9c", 0x1D49C, u"\U0001D49C"_s, none);
    row("unmapped key with text", 120, 0x40000078, 0, "s", Qt::Key_S, u"s"_s, none);
    row("extended keycode", 0, 0x20000001, 0, {}, Qt::Key_unknown, {}, none);
    // Nothing to deliver.
    row("Stop", 120, 0x40000078, 0, {}, 0, {}, none);
    row("Power", 102, 0x40000066, 0, {}, 0, {}, none);
    row("Sleep", 258, 0x40000102, 0, {}, 0, {}, none);
    row("keycode 0", 0, 0, 0, {}, 0, {}, none);
    row("control character", 0, 0x01, 0, {}, 0, {}, none);
}

void tst_Keyboard::translation()
{
    QFETCH(int, scancode);
    QFETCH(quint32, keycode);
    QFETCH(int, mod);
    QFETCH(QByteArray, typed);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    QWindow *w = window.get();
    const SDL_Event down = keyEvent(w, true, SDL_Scancode(scancode), keycode, SDL_Keymod(mod));
    const SDL_Event up = keyEvent(w, false, SDL_Scancode(scancode), keycode, SDL_Keymod(mod));
    if (typed.isEmpty())
        pushSdlEvents({ down, up });
    else
        pushSdlEvents({ down, textEvent(sdlId(w), typed.constData()), up });
    QVERIFY(flushed(window.get()));

    const QList<InputRecord> records = window->keys();
    if (!key) {
        QCOMPARE(records.size(), 0);
        return;
    }
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].type, QEvent::KeyPress);
    QCOMPARE(records[1].type, QEvent::KeyRelease);
    // The toolkit itself sets a modifier key's own flag on its press and clears it on release.
    const bool modifierKey = key == Qt::Key_Control || key == Qt::Key_Meta || key == Qt::Key_AltGr;
    for (const InputRecord &r : records) {
        QCOMPARE(hex(r.key), hex(key));
        QCOMPARE(r.text, text);
        if (!modifierKey)
            QCOMPARE(r.modifiers, modifiers);
        QCOMPARE(r.scanCode, quint32(scancode));
        QCOMPARE(hex(r.virtualKey), hex(keycode));
        QVERIFY(!r.autoRepeat);
    }
}

// A key-down and the text input that SDL sends right after it make one key press; a text input
// that some other event separates from its key arrives as a press and release of its own.
void tst_Keyboard::textTravelsWithItsKey()
{
    RecordingWindow other;
    other.setGeometry(450, 100, 100, 100);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QWindow *w = window.get();

    SDL_Event down = keyEvent(w, true, SDL_SCANCODE_Q, SDLK_Q);
    down.common.timestamp = 7'999'999;
    pushSdlEvents({ down, textEvent(sdlId(w), "q") });
    // The text of another window does not belong to the key before it.
    down.common.timestamp = 8'000'000;
    pushSdlEvents({ down, textEvent(sdlId(&other), "r") });
    QVERIFY(flushed(window.get()));
    QVERIFY(flushed(&other));

    const QList<InputRecord> mine = window->keys();
    QCOMPARE(mine.size(), 2);
    QCOMPARE(mine[0].text, u"q"_s);
    QCOMPARE(mine[0].timestamp, 7ul);
    QCOMPARE(mine[1].text, QString());
    QCOMPARE(mine[1].timestamp, 8ul);
    const QList<InputRecord> theirs = other.keys();
    QCOMPARE(theirs.size(), 2);
    QCOMPARE(theirs[0].type, QEvent::KeyPress);
    QCOMPARE(theirs[0].key, int(Qt::Key_R));
    QCOMPARE(theirs[0].text, u"r"_s);
    QCOMPARE(theirs[0].scanCode, 0u);
    QCOMPARE(theirs[1].type, QEvent::KeyRelease);
    QCOMPARE(theirs[1].text, u"r"_s);
}

void tst_Keyboard::wakeUpsDoNotPartKeyAndText_data()
{
    QTest::addColumn<int>("wakeUps");
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
}

// The Qt thread's hand-overs to the SDL thread push wake-up events of their own at any moment,
// so one can land between a key-down and its text: the text still belongs to the key.
void tst_Keyboard::wakeUpsDoNotPartKeyAndText()
{
    QFETCH(int, wakeUps);
    QWindow *w = window.get();
    SDL_Event wake;
    SDL_zero(wake);
    wake.type = SDL_EVENT_USER;
    const SDL_Event down = keyEvent(w, true, SDL_SCANCODE_Q, SDLK_Q);
    const SDL_Event text = textEvent(sdlId(w), "q");
    const SDL_Event up = keyEvent(w, false, SDL_SCANCODE_Q, SDLK_Q);
    onSdlThread([&] {
        SDL_Event e = down;
        SDL_PushEvent(&e);
        for (int i = 0; i < wakeUps; ++i) {
            e = wake;
            SDL_PushEvent(&e);
        }
        e = text;
        SDL_PushEvent(&e);
        e = up;
        SDL_PushEvent(&e);
    });
    QVERIFY(flushed(window.get()));

    const QList<InputRecord> r = window->keys();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r[0].type, QEvent::KeyPress);
    QCOMPARE(r[1].type, QEvent::KeyRelease);
    for (const InputRecord &rec : r) {
        QCOMPARE(rec.key, int(Qt::Key_Q));
        QCOMPARE(rec.text, u"q"_s);
        QCOMPARE(rec.scanCode, quint32(SDL_SCANCODE_Q));
    }
}

namespace {

// Paints without pause, as an animation does: every frame asks for the next one. Each frame's
// flush is a hand-over to the SDL thread, so hand-overs run all the time.
class RepaintingWindow : public QRasterWindow
{
public:
    int frames = 0;
    QStringList presses; // the text of each key press

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor::fromHsv(frames % 360, 200, 200));
        ++frames;
        update();
    }
    void keyPressEvent(QKeyEvent *e) override { presses.append(e->text()); }
};

} // namespace

// Real typing into a window that repaints all the time: each key arrives once, with its text.
void tst_Keyboard::typingWhileRepainting()
{
    RepaintingWindow busy;
    busy.setGeometry(450, 300, 200, 150);
    busy.show();
    QVERIFY(QTest::qWaitForWindowExposed(&busy));
    QVERIFY(activate(&busy));
    QTRY_VERIFY(busy.frames > 10);
    busy.presses.clear();
    const int framesBefore = busy.frames;

    QString typed;
    const QString letters = u"abcdefghijklmnopqrstuvwxyz0123456789"_s;
    for (int i = 0; i < 400; ++i)
        typed += letters.at(i * 7 % letters.size());
    // The event loop runs while the keys come, so the window goes on repainting.
    QProcess typist;
    typist.start(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"1"_s, typed });
    QVERIFY(typist.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(typist.state(), QProcess::NotRunning, 60000);
    QCOMPARE(typist.exitCode(), 0);

    const auto pressedText = [&] {
        QString text;
        for (const QString &t : std::as_const(busy.presses))
            text += t;
        return text;
    };
    // Once the last letter's text is in, every press before it has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(pressedText().size(), typed.size(), 60000);
    QCOMPARE(pressedText(), typed);
    int withoutText = 0;
    for (const QString &t : std::as_const(busy.presses)) {
        if (t.isEmpty())
            ++withoutText;
    }
    QCOMPARE(withoutText, 0);
    QCOMPARE(busy.presses.size(), typed.size());
    // The window did repaint while the keys came.
    QVERIFY(busy.frames > framesBefore + 10);
}

void tst_Keyboard::releaseRemembersText()
{
    QWindow *w = window.get();
    pushSdlEvents({ keyEvent(w, true, SDL_SCANCODE_A, SDLK_A), textEvent(sdlId(w), "a") });
    pushSdlEvents({ keyEvent(w, true, SDL_SCANCODE_B, SDLK_B), textEvent(sdlId(w), "b") });
    // Releases in the other order, then a second release of a key no longer held.
    pushSdlEvents({ keyEvent(w, false, SDL_SCANCODE_A, SDLK_A), keyEvent(w, false, SDL_SCANCODE_B, SDLK_B),
                    keyEvent(w, false, SDL_SCANCODE_A, SDLK_A) });
    QVERIFY(flushed(window.get()));

    const QList<InputRecord> r = window->keys();
    QCOMPARE(r.size(), 5);
    QCOMPARE(r[2].type, QEvent::KeyRelease);
    QCOMPARE(r[2].key, int(Qt::Key_A));
    QCOMPARE(r[2].text, u"a"_s);
    QCOMPARE(r[3].key, int(Qt::Key_B));
    QCOMPARE(r[3].text, u"b"_s);
    QCOMPARE(r[4].key, int(Qt::Key_A));
    QCOMPARE(r[4].text, QString());
    QVERIFY(integration()->keyText.isEmpty());
}

void tst_Keyboard::autoRepeat()
{
    QWindow *w = window.get();
    const quint32 id = sdlId(w);
    pushSdlEvents({ keyEvent(w, true, SDL_SCANCODE_X, SDLK_X), textEvent(id, "x"),
                    keyEvent(w, true, SDL_SCANCODE_X, SDLK_X, 0, true), textEvent(id, "x"),
                    keyEvent(w, true, SDL_SCANCODE_X, SDLK_X, 0, true), textEvent(id, "x"),
                    keyEvent(w, false, SDL_SCANCODE_X, SDLK_X) });
    QVERIFY(flushed(window.get()));

    const QList<InputRecord> r = window->keys();
    QCOMPARE(r.size(), 4);
    const QList<bool> repeats = { r[0].autoRepeat, r[1].autoRepeat, r[2].autoRepeat, r[3].autoRepeat };
    QCOMPARE(repeats, QList<bool>({ false, true, true, false }));
    for (const InputRecord &rec : r) {
        QCOMPARE(rec.key, int(Qt::Key_X));
        QCOMPARE(rec.text, u"x"_s);
    }
    QCOMPARE(r[3].type, QEvent::KeyRelease);
}

void tst_Keyboard::strayText_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("letter") << QByteArray("x") << int(Qt::Key_X) << u"x"_s;
    QTest::newRow("non-ASCII") << QByteArray("\xc3\xb6") << int(Qt::Key_Odiaeresis) << u"\u00f6"_s;
    QTest::newRow("several characters") << QByteArray("xyz") << int(Qt::Key_unknown) << u"xyz"_s;
    QTest::newRow("control character") << QByteArray("\t") << 0 << QString();
    QTest::newRow("empty") << QByteArray("") << 0 << QString();
}

// A text input that no key-down took: what an input method commits.
void tst_Keyboard::strayText()
{
    QFETCH(QByteArray, typed);
    QFETCH(int, key);
    QFETCH(QString, text);

    pushSdlEvent(textEvent(sdlId(window.get()), typed.constData()));
    QVERIFY(flushed(window.get()));

    const QList<InputRecord> r = window->keys();
    if (!key) {
        QCOMPARE(r.size(), 0);
        return;
    }
    QCOMPARE(r.size(), 2);
    QCOMPARE(r[0].type, QEvent::KeyPress);
    QCOMPARE(r[1].type, QEvent::KeyRelease);
    for (const InputRecord &rec : r) {
        QCOMPARE(hex(rec.key), hex(key));
        QCOMPARE(rec.text, text);
        QCOMPARE(rec.modifiers, Qt::NoModifier);
        QCOMPARE(rec.timestamp, r[0].timestamp);
    }
    QVERIFY(r[0].timestamp > 0);
}

COSMOSDL_TEST_MAIN(tst_Keyboard, QGuiApplication)
#include "tst_keyboard.moc"
