/*
 * Holds the state shared between the SDL thread and the toolkit's thread. The SDL thread hands
 * records to enqueue, and processQueue later takes them in batches on the thread this object lives
 * in, where handleEvent passes each to the handler for its kind. Only the queue and its flag are
 * shared under queueMutex; the handlers use the window map, screens, key texts and drop data
 * without a lock, so those belong to the toolkit's side. Work that needs SDL itself goes the other
 * way, through uiThread.call.
 */
#pragma once

#include "qcosmosdlcursor.h"
#include "qcosmosdlevent.h"
#include "qcosmosdluithread.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QLoggingCategory>
#include <qpa/qplatformintegration.h>

#include <memory>
#include <mutex>
#include <vector>

class QSimpleDrag;
// Declared by its Xlib tag so that the X11 headers, whose macros clash with the toolkit's names,
// stay out of this header.
union _XEvent;

namespace QCOSMOSDL_NAMESPACE {

Q_DECLARE_LOGGING_CATEGORY(lcCosmoSdl)

class QCosmoSdlClipboard;
class QCosmoSdlExposeFilter;
class QCosmoSdlFontDatabase;
class QCosmoSdlScreen;
class QCosmoSdlServices;
class QCosmoSdlTheme;
class QCosmoSdlWindow;
struct QCosmoSdlDisplayInfo;

class QCosmoSdlIntegration : public QObject, public QPlatformIntegration
{
    Q_OBJECT
public:
    QCosmoSdlIntegration();
    ~QCosmoSdlIntegration() override;

    void initialize() override;
    bool hasCapability(QPlatformIntegration::Capability cap) const override;
    QPlatformWindow *createPlatformWindow(QWindow *window) const override;
    QPlatformBackingStore *createPlatformBackingStore(QWindow *window) const override;
    QAbstractEventDispatcher *createEventDispatcher() const override;
    QPlatformFontDatabase *fontDatabase() const override;
    QPlatformClipboard *clipboard() const override;
    QPlatformDrag *drag() const override;
    QPlatformServices *services() const override;
    QStringList themeNames() const override;
    QPlatformTheme *createPlatformTheme(const QString &name) const override;

    void updateScreens();
    void updateScreensFrom(quint32 primary, QList<QCosmoSdlDisplayInfo> displays);
    QCosmoSdlScreen *screenFor(quint32 displayId) const;

    void enqueue(QCosmoSdlEvent &&event);
    void processQueue();
    void handleEvent(const QCosmoSdlEvent &event);

    void handleKey(QCosmoSdlWindow *window, const QCosmoSdlEvent &event);
    void handleText(QCosmoSdlWindow *window, const QCosmoSdlEvent &event);
    void handleMouse(QCosmoSdlWindow *window, const QCosmoSdlEvent &event);
    void handleWindowEvent(QCosmoSdlWindow *window, const SDL_WindowEvent &event);
    void handleDrop(QCosmoSdlWindow *window, const QCosmoSdlEvent &event);

    // Set by the constructor and cleared by the destructor only after the SDL thread has stopped.
    static QCosmoSdlIntegration *s_instance;

    QCosmoSdlUiThread uiThread;
    QCosmoSdlCursor platformCursor;
    // Guards eventQueue and queuePosted together.
    std::mutex queueMutex;
    std::vector<QCosmoSdlEvent> eventQueue;
    // True while a processQueue call is posted and has not yet taken its batch.
    bool queuePosted = false;
    // Windows by SDL window id; an id not found here gives null and its event is dropped.
    QHash<quint32, QCosmoSdlWindow *> windowMap;
    // The order matters: screenFor falls back to the first entry.
    QList<QCosmoSdlScreen *> screens;
    // Buttons held as of the last mouse event; drops report them too.
    Qt::MouseButtons mouseButtons;
    // Text of each key still held, by scancode, so that its release can repeat it.
    QHash<int, QString> keyText;
    // Files and text gathered between the begin and the completion of one drop.
    QList<QUrl> dropUrls;
    QString dropText;
    mutable std::unique_ptr<QCosmoSdlFontDatabase> fontDatabaseInstance;
    mutable std::unique_ptr<QCosmoSdlClipboard> clipboardInstance;
    mutable std::unique_ptr<QSimpleDrag> dragInstance;
    mutable std::unique_ptr<QCosmoSdlServices> servicesInstance;
    // Not owned, and null until the toolkit asks for the plugin's own theme.
    mutable QCosmoSdlTheme *theme = nullptr;
    std::unique_ptr<QCosmoSdlExposeFilter> exposeFilter;
};

QPlatformIntegration *qcosmosdlCreateIntegration(QString *error);
bool qcosmosdlLoadLibrary(QString *error);
QString qcosmosdlCosmoPath(QString path);
#if !defined(QCOSMOSDL_WINDOWS_HOST)
// qcosmosdlx11errors.cpp
void qcosmosdlInstallX11ErrorHandler();
void qcosmosdlX11RememberWindow(unsigned long xWindow);
void qcosmosdlX11ForgetWindow(unsigned long xWindow);
// qcosmosdlx11eventhook.cpp
void qcosmosdlInstallX11EventHook();
bool qcosmosdlX11EventHook(void *userData, _XEvent *event);
// qcosmosdlx11input.cpp
bool qcosmosdlX11KeepInput(_XEvent *event);
void qcosmosdlX11ForgetInputState();
// qcosmosdlx11clipboard.cpp
void qcosmosdlX11EndTransferGivenUp(_XEvent *event);
bool qcosmosdlX11ClipboardNoticeCurrent(_XEvent *event);
void qcosmosdlX11ForgetClipboardState();
// qcosmosdlx11windowteardown.cpp
bool qcosmosdlX11NoteDestroyedWindow(_XEvent *event);
void qcosmosdlX11TearDownDestroyedWindows();
void qcosmosdlX11ForgetDestroyedWindows();
#endif

} // namespace QCOSMOSDL_NAMESPACE
