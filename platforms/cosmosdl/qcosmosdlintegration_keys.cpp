/*
 * Translates SDL key and text events into the toolkit's key events. handleKey finds the key from
 * the keycode, by a short switch or a table built at compile time, and falls back to the typed
 * text and then to the keycode as a character. handleText turns text that arrives without a key
 * into a press and a release. The two share qtKeyForText, and handleKey keeps each press's text in
 * keyText for the matching release.
 */
#include "qcosmosdlintegration.h"
#include "qcosmosdlwindow.h"

#include <QtGui/qpa/qwindowsysteminterface.h>

#include <array>

namespace QCOSMOSDL_NAMESPACE {

namespace {

constexpr quint32 scancodeMask = 0x40000000u;
// The table's index is the keycode's low part less 0x39. Keycode 0x4000003B, for example, gives
// 0x3B and index 2, which holds F2.
constexpr quint32 tableFirst = 0x39, tableLast = 0x11D;

// Keys by SDL keycode for the scancode-based keycodes 0x40000039..0x4000011D; 0 = unmapped.
constexpr std::array<int, tableLast - tableFirst + 1> makeKeyTable()
{
    std::array<int, tableLast - tableFirst + 1> t{};
    // The table is evaluated at compile time, so a code outside the range fails the build instead
    // of writing past the array.
    auto set = [&t](quint32 code, int key) { t[code - tableFirst] = key; };
    set(0x39, Qt::Key_CapsLock);
    for (quint32 c = 0x3A; c <= 0x45; ++c)
        set(c, Qt::Key_F1 + int(c - 0x3A));
    set(0x46, Qt::Key_Print);
    set(0x47, Qt::Key_ScrollLock);
    set(0x48, Qt::Key_Pause);
    set(0x49, Qt::Key_Insert);
    set(0x4A, Qt::Key_Home);
    set(0x4B, Qt::Key_PageUp);
    set(0x4D, Qt::Key_End);
    set(0x4E, Qt::Key_PageDown);
    set(0x4F, Qt::Key_Right);
    set(0x50, Qt::Key_Left);
    set(0x51, Qt::Key_Down);
    set(0x52, Qt::Key_Up);
    set(0x53, Qt::Key_NumLock);
    set(0x54, Qt::Key_Slash);
    set(0x55, Qt::Key_Asterisk);
    set(0x56, Qt::Key_Minus);
    set(0x57, Qt::Key_Plus);
    set(0x58, Qt::Key_Enter);
    // The digit row of the keypad runs 1 to 9 and then 0, so 0 cannot be part of this loop and is
    // set on its own.
    for (quint32 c = 0x59; c <= 0x61; ++c)
        set(c, Qt::Key_1 + int(c - 0x59));
    set(0x62, Qt::Key_0);
    set(0x63, Qt::Key_Period);
    set(0x65, Qt::Key_Menu);
    for (quint32 c = 0x68; c <= 0x73; ++c)
        set(c, Qt::Key_F13 + int(c - 0x68));
    set(0x76, Qt::Key_Menu);
    set(0x7F, Qt::Key_VolumeMute);
    set(0x80, Qt::Key_VolumeUp);
    set(0x81, Qt::Key_VolumeDown);
    set(0xE0, Qt::Key_Control);
    set(0xE1, Qt::Key_Shift);
    set(0xE2, Qt::Key_Alt);
    set(0xE3, Qt::Key_Meta);
    set(0xE4, Qt::Key_Control);
    set(0xE5, Qt::Key_Shift);
    set(0xE6, Qt::Key_Alt);
    set(0xE7, Qt::Key_Meta);
    set(0x101, Qt::Key_AltGr);
    set(0x10B, Qt::Key_MediaNext);
    set(0x10C, Qt::Key_MediaPrevious);
    set(0x10D, Qt::Key_MediaStop);
    set(0x10F, Qt::Key_MediaTogglePlayPause);
    set(0x118, Qt::Key_Search);
    set(0x119, Qt::Key_HomePage);
    set(0x11A, Qt::Key_Back);
    set(0x11B, Qt::Key_Forward);
    set(0x11D, Qt::Key_Refresh);
    return t;
}

constexpr auto keyTable = makeKeyTable();

constexpr int mappedCount()
{
    int n = 0;
    for (int key : keyTable)
        n += key != 0;
    return n;
}
// Pins the table's size, 0x11D - 0x39 + 1 = 229, and its number of mapped keys, so an entry added
// or dropped by accident stops the build.
static_assert(keyTable.size() == 229 && mappedCount() == 77);

// Returns 0 when the text names no key: when it is empty or begins with a control character.
// Otherwise it is the upper-cased code point, so "a" gives 0x41, the value of Qt::Key_A.
int qtKeyForText(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QList<uint> ucs4 = text.toUcs4();
    if (ucs4.isEmpty())
        return 0;
    const char32_t c = ucs4.first();
    if (c < 0x20 || c == 0x7F)
        return 0;
    // The size counts UTF-16 units, and a code point above 0xFFFF takes two of them. One such
    // character still counts as a single key, while "ab" becomes an unknown key.
    if (text.size() > (c > 0xFFFF ? 2 : 1))
        return Qt::Key_unknown;
    return int(QChar::toUpper(c));
}

// Gives the control character the toolkit expects as the text of these keys; other keys get an
// empty string.
QString controlText(int key)
{
    switch (key) {
    case Qt::Key_Escape:
        return QString(QChar(0x1B));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QString(QChar(0x09));
    case Qt::Key_Backspace:
        return QString(QChar(0x08));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QString(QChar(0x0D));
    case Qt::Key_Delete:
        return QString(QChar(0x7F));
    default:
        return QString();
    }
}

} // namespace

void QCosmoSdlIntegration::handleKey(QCosmoSdlWindow *window, const QCosmoSdlEvent &event)
{
    const SDL_KeyboardEvent &key = event.event.key;
    const bool press = event.event.type == SDL_EVENT_KEY_DOWN;
    const int scancode = int(key.scancode);
    const quint32 keycode = quint32(key.key);

    Qt::KeyboardModifiers modifiers = qcosmosdlModifiers(key.mod);
    // These are scancodes 0x54 to 0x63, the keypad from its slash to its period.
    if (scancode >= 84 && scancode <= 99)
        modifiers |= Qt::KeypadModifier;

    QString text;
    if (press) {
        text = event.text;
        // A press without text clears what an earlier press of the same key may have left, so the
        // release cannot report stale text.
        if (!text.isEmpty())
            keyText.insert(scancode, text);
        else
            keyText.remove(scancode);
    } else {
        // Taking the entry also removes it, so the text is used for one release.
        text = keyText.take(scancode);
    }

    int qtKey = 0;
    switch (keycode) {
    case 0x08:
        qtKey = Qt::Key_Backspace;
        break;
    case 0x09:
        // The toolkit has a key of its own for Shift+Tab.
        qtKey = (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
        break;
    case 0x0D:
        qtKey = Qt::Key_Return;
        break;
    case 0x1B:
        qtKey = Qt::Key_Escape;
        break;
    case 0x7F:
        qtKey = Qt::Key_Delete;
        break;
    default:
        if (keycode >= (scancodeMask | tableFirst) && keycode <= (scancodeMask | tableLast))
            qtKey = keyTable[(keycode & ~scancodeMask) - tableFirst];
        break;
    }

    // The keypad's typed text decides (a decimal comma, digits with Num Lock).
    if (qtKey && (modifiers & Qt::KeypadModifier) && !text.isEmpty())
        qtKey = qtKeyForText(text);

    // Letters and other printable keys end up here, since neither the switch nor the table knows
    // them. Text goes first: "a" gives 0x41. A press without text uses the keycode, so 0x63
    // becomes 0x43, Qt::Key_C. Unmapped scancode-based keycodes and control codes have no
    // character to offer, and their event is dropped.
    if (!qtKey) {
        if (!text.isEmpty())
            qtKey = qtKeyForText(text);
        if (!qtKey) {
            if ((keycode & scancodeMask) || keycode < 0x20)
                return;
            qtKey = int(QChar::toUpper(char32_t(keycode)));
            if (!qtKey)
                return;
        }
    }
    // SDL's extended keycodes land in the toolkit's modifier bits, where they would act as
    // phantom modifiers; the toolkit can only hold them as an unknown key.
    if (quint32(qtKey) & quint32(Qt::KeyboardModifierMask))
        qtKey = Qt::Key_unknown;

    // Filled in after the key is settled, so this text has no part in choosing it. It is not
    // stored in keyText, and a release works it out again from the key.
    if (text.isEmpty())
        text = controlText(qtKey);

    // Tested first because the name lookup makes this thread wait for the SDL thread on each key
    // event.
    if (lcCosmoSdl().isDebugEnabled()) {
        // The key name is looked up on the SDL thread: SDL's key names are not thread-safe.
        QByteArray name;
        uiThread.call([&] { name = QByteArray(SDL_GetKeyName(SDL_Keycode(keycode))); });
        qCDebug(lcCosmoSdl) << (press ? "key press" : "key release") << Qt::hex << qtKey << Qt::dec
                            << modifiers << text << "SDL" << QString::fromUtf8(name)
                            << window->window();
    }

    QWindowSystemInterface::handleExtendedKeyEvent(
            window->window(), qcosmosdlTimestamp(event.event),
            press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, modifiers, quint32(scancode),
            keycode, quint32(key.mod), text, key.repeat, 1);
}

// Text such as an input method's commit has no key press of its own, so a press and release pair
// with the same timestamp carries it. Several characters travel whole as the text of an unknown
// key; text that starts with a control character is dropped.
void QCosmoSdlIntegration::handleText(QCosmoSdlWindow *window, const QCosmoSdlEvent &event)
{
    if (event.text.isEmpty())
        return;
    const int key = qtKeyForText(event.text);
    if (!key)
        return;
    const Qt::KeyboardModifiers modifiers = qcosmosdlModifiers(event.modState);
    const ulong timestamp = qcosmosdlTimestamp(event.event);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::DefaultDelivery>(
            window->window(), timestamp, QEvent::KeyPress, key, modifiers, event.text, false, 1);
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::DefaultDelivery>(
            window->window(), timestamp, QEvent::KeyRelease, key, modifiers, event.text, false, 1);
}

} // namespace QCOSMOSDL_NAMESPACE
