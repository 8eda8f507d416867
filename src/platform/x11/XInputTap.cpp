#include "platform/x11/XInputTap.hpp"

#include "platform/x11/X11Display.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace {

constexpr int fakeInputRequest = 2;  // X_XTestFakeInput
constexpr int noOperationRequest = 127;  // X_NoOperation
// How long the tap waits for RECORD to start, or to pass the tap's own mark; only a server that
// stopped recording makes it wait that long.
constexpr int recordWaitMs = 2000;

void appendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x110000) {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

enum class Modifier { none, cmd, ctrl, alt };

Modifier modifierOf(unsigned long keysym) {
    switch (keysym) {
    case XK_Super_L:
    case XK_Super_R:
        return Modifier::cmd;
    case XK_Control_L:
    case XK_Control_R:
        return Modifier::ctrl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
        return Modifier::alt;
    default:
        return Modifier::none;
    }
}

}  // namespace

struct XInputTap::Impl {
    std::string displayName;
    bool usable = false;
    int opcode = 0;  // XInput's
    int stopFd = eventfd(0, EFD_CLOEXEC);
    std::thread thread;
    Sink sink;

    // Owned by the thread.
    Display* display = nullptr;
    Display* recordData = nullptr;
    XRecordContext context = 0;
    bool recording = false;  // the context is enabled on recordData and its data flows
    std::set<int> xtestDevices;
    int xtestKeyboard = -1;
    std::set<int> modifierKeys;             // keycodes of the server's modifier map
    std::map<int, Modifier> heldModifiers;  // by keycode, held on the XTEST keyboard
    std::int32_t lastSender = 0;  // the process of the latest XTEST request
    XID ownBase = 0;              // the client id of `display`, whose marks RECORD passes on
    unsigned long marksSeen = 0;
    // Each connected client's process. The server gives a gone client's id to the next one,
    // so an entry lives exactly as long as its client; it is learnt as the client connects,
    // since tools like xdotool leave right after their input.
    std::map<XID, std::int32_t> clientPids;
    bool buttonDown = false;

    static void recorded(XPointer self, XRecordInterceptData* data) {
        auto* impl = reinterpret_cast<Impl*>(self);
        switch (data->category) {
        case XRecordStartOfData:
            impl->recording = true;
            break;
        case XRecordClientStarted:
            impl->clientPids[data->id_base] = impl->askPid(data->id_base);
            break;
        case XRecordClientDied:
            impl->clientPids.erase(data->id_base);
            break;
        case XRecordFromClient:
            if (data->data[0] != noOperationRequest) impl->lastSender = impl->pidOf(data->id_base);
            else if (data->id_base == impl->ownBase) ++impl->marksSeen;
            break;
        default:
            break;
        }
        XRecordFreeData(data);
    }

    std::int32_t pidOf(XID client) {
        if (auto found = clientPids.find(client); found != clientPids.end()) return found->second;
        // A client that connected before the tap started.
        return clientPids[client] = askPid(client);
    }

    std::int32_t askPid(XID client) const {
        if (!client) return 0;
        XResClientIdSpec spec{client, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        std::int32_t pid = 0;
        if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
            for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
            XResClientIdsDestroy(count, values);
        }
        return pid < 0 ? 0 : pid;
    }

    // Shift, Caps Lock, AltGr, Num Lock and the rest, as this keyboard has them.
    void readModifiers() {
        modifierKeys.clear();
        XModifierKeymap* map = XGetModifierMapping(display);
        if (!map) return;
        for (int i = 0; i < 8 * map->max_keypermod; ++i)
            if (map->modifiermap[i]) modifierKeys.insert(map->modifiermap[i]);
        XFreeModifiermap(map);
    }

    bool setUp() {
        display = X11Display::open(displayName);
        recordData = X11Display::open(displayName);
        if (!display || !recordData) return false;
        readModifiers();
        int devices = 0;
        XIDeviceInfo* info = XIQueryDevice(display, XIAllDevices, &devices);
        for (int i = 0; i < devices; ++i) {
            const std::string name = info[i].name ? info[i].name : "";
            if (name.find("XTEST") == std::string::npos) continue;
            xtestDevices.insert(info[i].deviceid);
            if (info[i].use == XISlaveKeyboard) xtestKeyboard = info[i].deviceid;
        }
        if (info) XIFreeDeviceInfo(info);

        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
            XISetMask(bits, type);
        XIEventMask mask{XIAllDevices, sizeof bits, bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);

        int xtest = 0, event = 0, error = 0;
        if (XQueryExtension(display, "XTEST", &xtest, &event, &error)) {
            XRecordRange* range = XRecordAllocRange();
            range->ext_requests.ext_major = {static_cast<unsigned char>(xtest), static_cast<unsigned char>(xtest)};
            range->ext_requests.ext_minor = {fakeInputRequest, fakeInputRequest};
            range->core_requests = {noOperationRequest, noOperationRequest};
            range->client_started = True;
            range->client_died = True;
            XRecordClientSpec clients = XRecordAllClients;
            context = XRecordCreateContext(display, 0, &clients, 1, &range, 1);
            XFree(range);
            ownBase = context & XRecordIdBaseMask(display);
            XSync(display, False);
            if (context && XRecordEnableContextAsync(recordData, context, recorded, reinterpret_cast<XPointer>(this))) {
                XFlush(recordData);
                awaitRecord([this] { return recording; });
            }
        }
        XSync(display, False);  // the selection is in place
        return true;
    }

    // `listening` is told once the server delivers input to the tap, or that it never will.
    void run(std::promise<bool>& listening) {
        const bool ready = setUp();
        listening.set_value(ready);
        if (!ready) return;
        pollfd fds[3] = {{ConnectionNumber(display), POLLIN, 0},
                         {ConnectionNumber(recordData), POLLIN, 0},
                         {stopFd, POLLIN, 0}};
        while (!X11Display::lost(display)) {
            if (!XPending(display) && ::poll(fds, 3, -1) < 0) continue;
            if (fds[2].revents) break;
            if (!X11Display::lost(recordData)) XRecordProcessReplies(recordData);
            while (XPending(display) && !X11Display::lost(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                    readModifiers();
                    continue;
                }
                if (event.xcookie.type != GenericEvent || event.xcookie.extension != opcode) continue;
                if (!XGetEventData(display, &event.xcookie)) continue;
                handle(event.xcookie.evtype, static_cast<XIRawEvent*>(event.xcookie.data));
                XFreeEventData(display, &event.xcookie);
            }
        }
        // The data connection's reply lasts while the context is enabled: end it, take its
        // last element, and only then may the connection close.
        if (context && !X11Display::lost(display)) {
            XRecordDisableContext(display, context);
            XSync(display, False);
            if (!X11Display::lost(recordData)) XRecordProcessReplies(recordData);
            XRecordFreeContext(display, context);
            XSync(display, False);
        }
        if (!X11Display::lost(recordData)) X11Display::close(recordData);
        recordData = nullptr;
    }

    // RECORD hands over the XTEST request that made an event on its own connection, which a
    // busy server may write after the event itself: a mark sent now is recorded after that
    // request, so once the mark has come, so has the request.
    void passRequestsBefore() {
        if (!recording) return;
        const unsigned long wanted = marksSeen + 1;
        XNoOp(display);
        XFlush(display);
        awaitRecord([&] { return marksSeen >= wanted; });
    }

    // Takes RECORD's data as it comes until `done` holds, the connection is lost or the wait is over.
    void awaitRecord(const std::function<bool()>& done) {
        pollfd data{ConnectionNumber(recordData), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(recordWaitMs);
        for (;;) {
            if (X11Display::lost(recordData)) return;
            XRecordProcessReplies(recordData);
            if (done()) return;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            ::poll(&data, 1, int(left.count()));
        }
    }

    unsigned long keysym(int keycode) const { return XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0); }

    void handle(int type, const XIRawEvent* raw) {
        // Each input comes twice, from its device and again from the master it drives.
        if (raw->deviceid != raw->sourceid) return;
        const bool synthetic = xtestDevices.contains(raw->sourceid);
        // A modifier key changes flags and is never a key press of its own.
        if ((type == XI_RawKeyPress || type == XI_RawKeyRelease) && modifierKeys.contains(raw->detail)) {
            if (raw->sourceid != xtestKeyboard) return;
            if (type == XI_RawKeyPress) heldModifiers[raw->detail] = modifierOf(keysym(raw->detail));
            else heldModifiers.erase(raw->detail);
            return;
        }
        if (type == XI_RawButtonRelease && raw->detail == 1) buttonDown = false;
        InputEvent event;
        switch (type) {
        case XI_RawKeyPress:
            event.type = InputEvent::Type::keyDown;
            break;
        case XI_RawButtonPress:
            if (raw->detail == 1) event.type = InputEvent::Type::leftDown, buttonDown = true;
            else if (raw->detail == 3) event.type = InputEvent::Type::rightDown;
            else if (raw->detail >= 4 && raw->detail <= 7) event.type = InputEvent::Type::scroll;
            else return;
            break;
        case XI_RawMotion:
            if (!buttonDown) return;  // plain moves tell nothing
            event.type = InputEvent::Type::dragged;
            break;
        default:
            return;
        }
        event.synthetic = synthetic;
        if (synthetic) {
            passRequestsBefore();
            event.sender = lastSender;
        }
        if (event.type == InputEvent::Type::keyDown) {
            if (synthetic) {
                event.characters = XInputTap::characters(keysym(raw->detail));
                for (const auto& [code, modifier] : heldModifiers) {
                    event.cmd = event.cmd || modifier == Modifier::cmd;
                    event.ctrl = event.ctrl || modifier == Modifier::ctrl;
                    event.alt = event.alt || modifier == Modifier::alt;
                }
            }
        } else {
            pointer(event);
        }
        sink(event);
    }

    void pointer(InputEvent& event) const {
        int device = 0;
        XIGetClientPointer(display, None, &device);
        ::Window root = 0, child = 0;
        double rootX = 0, rootY = 0, x = 0, y = 0;
        XIButtonState buttons{};
        XIModifierState modifiers{};
        XIGroupState group{};
        if (XIQueryPointer(display, device, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &buttons,
                           &modifiers, &group)) {
            event.x = rootX;
            event.y = rootY;
        }
        if (buttons.mask) XFree(buttons.mask);
    }
};

XInputTap::XInputTap(const std::map<std::string, std::string>& environment) : impl_(std::make_unique<Impl>()) {
    if (X11Display::unavailable(environment)) return;
    impl_->displayName = environment.at("DISPLAY");
    Display* display = X11Display::open(impl_->displayName);
    if (!display) return;
    int event = 0, error = 0, major = 2, minor = 0;
    impl_->usable = XQueryExtension(display, "XInputExtension", &impl_->opcode, &event, &error) &&
                    XIQueryVersion(display, &major, &minor) == Success && major >= 2;
    X11Display::close(display);
}

XInputTap::~XInputTap() {
    const std::uint64_t one = 1;
    (void)!::write(impl_->stopFd, &one, sizeof one);
    if (impl_->thread.joinable()) impl_->thread.join();
    ::close(impl_->stopFd);
    if (impl_->recordData) X11Display::close(impl_->recordData);
    if (impl_->display) X11Display::close(impl_->display);
}

bool XInputTap::available() const { return impl_->usable; }

bool XInputTap::start(Sink sink) {
    if (!impl_->usable || impl_->thread.joinable()) return false;
    impl_->sink = std::move(sink);
    std::promise<bool> listening;
    auto ready = listening.get_future();
    impl_->thread = std::thread([impl = impl_.get(), listening = std::move(listening)]() mutable { impl->run(listening); });
    return ready.get();
}

std::string XInputTap::characters(unsigned long keysym) {
    std::string out;
    if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) appendUtf8(out, keysym);
    else if ((keysym & 0xff000000) == 0x01000000) appendUtf8(out, keysym & 0x00ffffff);
    return out;
}
