// A StatusNotifierWatcher for tests, on the session bus it is started on: it owns
// org.kde.StatusNotifierWatcher, says a tray host is registered, and records each item that
// registers. For every item it writes a line "<service>" to <folder>/items, and each icon the
// item shows as <folder>/icon-<n>.png, its largest pixmap (asked for every 100 ms, written when
// it changed), its IconName as <folder>/icon-name and its OverlayIconName as
// <folder>/overlay-name. Its ToolTip's title and text, as two lines, go to <folder>/tooltip,
// read when the item registers and again only when it says NewToolTip, as a host does. With --host-later no host is registered until the file <folder>/host
// exists; then one is, and the watcher says so with its signal.
// Usage: fake-sni-watcher <folder> [--host-later]
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QtEndian>

namespace {

const QString watcherInterface = "org.kde.StatusNotifierWatcher";
const QString itemInterface = "org.kde.StatusNotifierItem";

struct Pixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;  // ARGB32 in network byte order
};

const QDBusArgument& operator>>(const QDBusArgument& argument, Pixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const Pixmap& pixmap) {
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(Pixmap)

namespace {

class Watcher final : public QDBusVirtualObject {
public:
    Watcher(QString folder, bool hostLater) : folder_(std::move(folder)), host_(!hostLater) {
        if (host_) return;
        QObject::connect(&hostPoll_, &QTimer::timeout, [this] {
            if (!QFile::exists(folder_ + "/host")) return;
            hostPoll_.stop();
            host_ = true;
            QDBusConnection::sessionBus().send(
                QDBusMessage::createSignal("/StatusNotifierWatcher", watcherInterface, "StatusNotifierHostRegistered"));
        });
        hostPoll_.start(100);
    }

    QString introspect(const QString&) const override {
        return "<interface name=\"org.kde.StatusNotifierWatcher\">"
               "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
               "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
               "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
               "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
               "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
               "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
               "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
               "<signal name=\"StatusNotifierHostRegistered\"/>"
               "</interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == "org.freedesktop.DBus.Properties") {
            const QVariantMap all{{"RegisteredStatusNotifierItems", items_},
                                  {"IsStatusNotifierHostRegistered", host_},
                                  {"ProtocolVersion", 0}};
            if (member == "GetAll") return connection.send(message.createReply(QVariant(all)));
            if (member == "Get" && message.arguments().size() == 2)
                return connection.send(
                    message.createReply(QVariant::fromValue(QDBusVariant(all.value(message.arguments()[1].toString())))));
            return false;
        }
        if (member == "RegisterStatusNotifierHost") return connection.send(message.createReply());
        if (member != "RegisterStatusNotifierItem" || message.arguments().isEmpty()) return false;
        QString service = message.arguments()[0].toString();
        QString path = "/StatusNotifierItem";
        if (service.startsWith('/')) {
            path = service;
            service = message.service();
        }
        connection.send(message.createReply());
        items_ << service;
        append("items", service + "\n");
        // QtDBus calls a slot by name only: the timer's start() stands for one of ours.
        auto* toolTip = new QTimer;
        toolTip->setSingleShot(true);
        toolTip->setInterval(0);
        QObject::connect(toolTip, &QTimer::timeout, [this, bus = connection, service, path] { fetchToolTip(bus, service, path); });
        QDBusConnection(connection).connect(service, path, itemInterface, "NewToolTip", toolTip, SLOT(start()));
        toolTip->start();
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [this, bus = connection, service, path] { fetchIcon(bus, service, path); });
        poll->start(100);
        return true;
    }

private:
    void fetchToolTip(QDBusConnection bus, const QString& service, const QString& path) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        get << itemInterface << QString("ToolTip");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        const QDBusArgument argument = reply.arguments()[0].value<QDBusVariant>().variant().value<QDBusArgument>();
        QString icon, title, text;
        QList<Pixmap> images;
        argument.beginStructure();
        argument >> icon >> images >> title >> text;
        argument.endStructure();
        write("tooltip", title + "\n" + text);
    }

    void fetchIcon(QDBusConnection bus, const QString& service, const QString& path) {
        QDBusMessage getName = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        getName << itemInterface << QString("IconName");
        const QDBusMessage named = bus.call(getName, QDBus::Block, 5000);
        if (named.type() == QDBusMessage::ReplyMessage && !named.arguments().isEmpty())
            write("icon-name", named.arguments()[0].value<QDBusVariant>().variant().toString());
        QDBusMessage getOverlay = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        getOverlay << itemInterface << QString("OverlayIconName");
        const QDBusMessage overlay = bus.call(getOverlay, QDBus::Block, 5000);
        if (overlay.type() == QDBusMessage::ReplyMessage && !overlay.arguments().isEmpty())
            write("overlay-name", overlay.arguments()[0].value<QDBusVariant>().variant().toString());
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        get << itemInterface << QString("IconPixmap");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        const QDBusArgument argument = reply.arguments()[0].value<QDBusVariant>().variant().value<QDBusArgument>();
        QList<Pixmap> pixmaps;
        argument >> pixmaps;
        const Pixmap* largest = nullptr;
        for (const Pixmap& pixmap : pixmaps)
            if (!largest || pixmap.width > largest->width) largest = &pixmap;
        if (!largest || largest->bytes.size() != largest->width * largest->height * 4) return;
        if (largest->bytes == last_[service]) return;
        last_[service] = largest->bytes;
        QImage image(largest->width, largest->height, QImage::Format_ARGB32);
        const auto* words = reinterpret_cast<const quint32*>(largest->bytes.constData());
        for (int y = 0; y < largest->height; ++y)
            for (int x = 0; x < largest->width; ++x)
                image.setPixel(x, y, qFromBigEndian(words[y * largest->width + x]));
        image.save(folder_ + "/icon-" + QString::number(icons_++) + ".png");
    }

    void write(const QString& name, const QString& text) {
        QFile file(folder_ + "/" + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(text.toUtf8());
    }

    void append(const QString& name, const QString& line) {
        QFile file(folder_ + "/" + name);
        if (file.open(QIODevice::Append)) file.write(line.toUtf8());
    }

    QString folder_;
    bool host_;
    QTimer hostPoll_;
    QStringList items_;
    int icons_ = 0;
    QMap<QString, QByteArray> last_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) return 2;
    qDBusRegisterMetaType<Pixmap>();
    qDBusRegisterMetaType<QList<Pixmap>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher(QString::fromLocal8Bit(argv[1]), argc > 2 && QString(argv[2]) == "--host-later");
    if (!bus.registerVirtualObject("/StatusNotifierWatcher", &watcher) || !bus.registerService(watcherInterface))
        return 1;
    QFile ready(QString::fromLocal8Bit(argv[1]) + "/ready");
    if (ready.open(QIODevice::WriteOnly)) ready.close();
    return application.exec();
}
