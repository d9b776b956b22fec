/* A drag source speaking XDND, as a file manager or editor would, for one drop.
 *   xdndsource [--leave] WINDOW X Y TYPE DATA [TYPE DATA]...
 * Offers the TYPEs (in order) to the XdndAware WINDOW at its point X,Y, drops if the window
 * accepts and serves DATA for the type the window asks for. With --leave the drag moves on
 * without a drop, as one passing over the window does. Writes one line per step the target
 * takes (status, request, finished; or left when it refused), and fails with a message on stderr
 * when the target breaks the protocol or stays silent. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MaxTypes = 8, TimeoutMs = 15000 };

static Display *dpy;
static Window source;
static Window target;
static Time timestamp;
static Atom types[MaxTypes];
static const char *data[MaxTypes];
static int typeCount;

static Atom atom(const char *name)
{
    return XInternAtom(dpy, name, False);
}

static void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("xdndsource: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(1);
}

static const char *nameOf(Atom a)
{
    static char buffer[256];
    if (a == None)
        return "None";
    char *name = XGetAtomName(dpy, a);
    snprintf(buffer, sizeof buffer, "%s", name ? name : "?");
    XFree(name);
    return buffer;
}

static long long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

/* The next event, or failure once the target has been silent for too long. */
static void nextEvent(XEvent *event, const char *waitingFor)
{
    const long long deadline = nowMs() + TimeoutMs;
    while (!XPending(dpy)) {
        const long long left = deadline - nowMs();
        if (left <= 0)
            fail("no %s from window 0x%lx", waitingFor, target);
        struct pollfd fd = { ConnectionNumber(dpy), POLLIN, 0 };
        poll(&fd, 1, (int)left);
    }
    XNextEvent(dpy, event);
}

static void sendToTarget(const char *message, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.display = dpy;
    event.xclient.window = target;
    event.xclient.message_type = atom(message);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)source;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    if (!XSendEvent(dpy, target, False, NoEventMask, &event))
        fail("cannot send %s", message);
    XFlush(dpy);
}

/* Serves one conversion of XdndSelection; returns the type asked for. */
static Atom answerRequest(const XSelectionRequestEvent *request)
{
    XEvent reply;
    memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy;
    reply.xselection.requestor = request->requestor;
    reply.xselection.selection = request->selection;
    reply.xselection.target = request->target;
    reply.xselection.time = request->time;
    reply.xselection.property = None;
    const Atom property = request->property != None ? request->property : request->target;
    for (int i = 0; i < typeCount; ++i) {
        if (request->selection == atom("XdndSelection") && request->target == types[i]) {
            XChangeProperty(dpy, request->requestor, property, types[i], 8, PropModeReplace,
                            (const unsigned char *)data[i], (int)strlen(data[i]));
            reply.xselection.property = property;
        }
    }
    XSendEvent(dpy, request->requestor, False, NoEventMask, &reply);
    XFlush(dpy);
    return request->target;
}

/* A server time for owning the selection: the one of a change to our own window. */
static Time serverTime(void)
{
    XChangeProperty(dpy, source, atom("XDNDSOURCE_TIME"), XA_STRING, 8, PropModeAppend, NULL, 0);
    XFlush(dpy);
    for (;;) {
        XEvent event;
        nextEvent(&event, "PropertyNotify of the source window");
        if (event.type == PropertyNotify && event.xproperty.window == source)
            return event.xproperty.time;
    }
}

int main(int argc, char **argv)
{
    const int leave = argc > 1 && strcmp(argv[1], "--leave") == 0;
    if (leave) {
        --argc;
        ++argv;
    }
    if (argc < 6 || (argc - 4) % 2 != 0 || (argc - 4) / 2 > MaxTypes)
        fail("usage: xdndsource [--leave] WINDOW X Y TYPE DATA [TYPE DATA]...");
    dpy = XOpenDisplay(NULL);
    if (!dpy)
        fail("cannot open display");
    target = (Window)strtoul(argv[1], NULL, 0);
    const int x = atoi(argv[2]);
    const int y = atoi(argv[3]);
    for (int i = 4; i + 1 < argc; i += 2) {
        types[typeCount] = atom(argv[i]);
        data[typeCount] = argv[i + 1];
        ++typeCount;
    }

    /* The target says which protocol version it speaks. */
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char *aware = NULL;
    if (XGetWindowProperty(dpy, target, atom("XdndAware"), 0, 1, False, XA_ATOM, &actualType,
                           &actualFormat, &count, &after, &aware)
                != Success
        || count != 1)
        fail("window 0x%lx is not XdndAware", target);
    const long version = (long)*(Atom *)aware < 5 ? (long)*(Atom *)aware : 5;
    XFree(aware);
    printf("aware %ld\n", version);

    source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy, source, PropertyChangeMask);
    timestamp = serverTime();
    XSetSelectionOwner(dpy, atom("XdndSelection"), source, timestamp);
    if (XGetSelectionOwner(dpy, atom("XdndSelection")) != source)
        fail("cannot own XdndSelection");
    /* Past three types the list goes into a property of the source window. */
    XChangeProperty(dpy, source, atom("XdndTypeList"), XA_ATOM, 32, PropModeReplace,
                    (const unsigned char *)types, typeCount);

    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
    sendToTarget("XdndEnter", (version << 24) | (typeCount > 3 ? 1 : 0),
                 typeCount > 0 ? (long)types[0] : 0, typeCount > 1 ? (long)types[1] : 0,
                 typeCount > 2 ? (long)types[2] : 0);
    sendToTarget("XdndPosition", 0, ((long)rootX << 16) | rootY, (long)timestamp,
                 (long)atom("XdndActionCopy"));

    XEvent event;
    for (;;) {
        nextEvent(&event, "XdndStatus");
        if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus"))
            break;
    }
    if ((Window)event.xclient.data.l[0] != target)
        fail("XdndStatus names window 0x%lx", (unsigned long)event.xclient.data.l[0]);
    const int accepted = event.xclient.data.l[1] & 1;
    printf("status %s %s\n", accepted ? "accepted" : "refused",
           nameOf((Atom)event.xclient.data.l[4]));
    fflush(stdout);
    if (!accepted || leave) {
        sendToTarget("XdndLeave", 0, 0, 0, 0);
        printf("left\n");
        return 0;
    }

    sendToTarget("XdndDrop", 0, (long)timestamp, 0, 0);
    for (;;) {
        nextEvent(&event, "XdndFinished");
        if (event.type == SelectionRequest) {
            printf("request %s\n", nameOf(answerRequest(&event.xselectionrequest)));
            fflush(stdout);
        } else if (event.type == ClientMessage
                   && event.xclient.message_type == atom("XdndFinished")) {
            break;
        }
    }
    printf("finished %s %s\n", event.xclient.data.l[1] & 1 ? "accepted" : "refused",
           nameOf((Atom)event.xclient.data.l[2]));
    XCloseDisplay(dpy);
    return 0;
}
