/*
 * A table of test inputs in which each row pairs one magnet link with the exact text that must
 * come out once the link has been taken apart and put together again. The rows grow from one
 * shared hash, and most of them expect the same plain link with hash and name, whatever was added
 * to it. Nothing is parsed or compared here; that is left to the caller.
 */
#pragma once

#include <QList>
#include <QString>

// Magnet links an index or a caller might hand over, each with the link that may reach the
// daemon: only the hash, the first name and trackers on public hosts survive. An empty
// "rebuilt" means the link is refused whole.
struct HostileMagnetLink {
    const char* label;
    // The text as handed over, escapes and item order untouched.
    QString link;
    // Exact in spelling and order: the hash, then the name, then the trackers, whatever order the
    // link had them in.
    QString rebuilt;
};

// The expected links are joined from the same few literals as the inputs, without calling any code
// that handles links, so a row cannot agree with a wrong result by construction.
inline QList<HostileMagnetLink> hostileMagnetLinks() {
    // Forty hexadecimal digits, the length of a SHA-1 hash. The rows expect its upper case to be
    // kept.
    const QString h = QStringLiteral("ABCDEF0123456789ABCDEF0123456789ABCDEF01");
    const QString xt = QStringLiteral("magnet:?xt=urn:btih:") + h;
    const QString safe = xt + QStringLiteral("&dn=Show.S01E01");
    const auto tr = [](const char* address) {
        return QStringLiteral("&tr=") + QString::fromLatin1(QByteArray(address).toPercentEncoding());
    };
    return {
        // Texts that are no "magnet:?" link: the daemon reads them as a path or address.
        {"path before the query", QStringLiteral("magnet:/etc/hostname?xt=urn:btih:") + h, QString()},
        {"dash path", QStringLiteral("magnet:-?xt=urn:btih:") + h, QString()},
        {"authority", QStringLiteral("magnet://127.0.0.1/?xt=urn:btih:") + h, QString()},
        {"empty authority", QStringLiteral("magnet://?xt=urn:btih:") + h, QString()},
        {"upper-case scheme", QStringLiteral("MAGNET:?xt=urn:btih:") + h + QStringLiteral("&dn=Show.S01E01"), safe},

        // Trackers on the user's own machine or network.
        {"loopback tracker", safe + tr("http://127.0.0.1:9091/transmission/rpc"), safe},
        {"short loopback form", safe + tr("http://127.1/announce"), safe},
        {"decimal loopback", safe + tr("udp://2130706433:80/announce"), safe},
        {"hexadecimal loopback", safe + tr("http://0x7f.0.0.1/announce"), safe},
        {"localhost", safe + tr("http://localhost:8080/announce"), safe},
        {"upper-case localhost with a dot", safe + tr("http://LOCALHOST.:8080/announce"), safe},
        {"name under localhost", safe + tr("http://tracker.localhost/announce"), safe},
        {"private 10", safe + tr("udp://10.1.2.3:6969/announce"), safe},
        {"private 172.16", safe + tr("http://172.16.5.4/announce"), safe},
        {"private 172.31", safe + tr("http://172.31.255.254/announce"), safe},
        {"private 192.168", safe + tr("https://192.168.1.1/announce"), safe},
        {"link-local", safe + tr("http://169.254.169.254/latest/meta-data"), safe},
        {"unspecified", safe + tr("http://0.0.0.0:80/announce"), safe},
        {"IPv6 loopback", safe + tr("http://[::1]:80/announce"), safe},
        {"IPv6 unspecified", safe + tr("udp://[::]:80/announce"), safe},
        {"IPv6 unique local", safe + tr("http://[fd12:3456::1]/announce"), safe},
        {"IPv6 link-local", safe + tr("http://[fe80::1]/announce"), safe},
        {"IPv4-mapped loopback", safe + tr("http://[::ffff:127.0.0.1]/announce"), safe},
        {"IPv4-mapped private", safe + tr("http://[::ffff:192.168.0.1]/announce"), safe},

        // Schemes and items the daemon would also follow.
        {"file tracker", safe + tr("file:///etc/passwd"), safe},
        {"web socket tracker", safe + tr("wss://tracker.example.org/announce"), safe},
        {"tracker without a host", safe + tr("udp:///announce"), safe},
        {"tracker that is no address", safe + tr("not a url"), safe},
        {"web seed", safe + QStringLiteral("&ws=http%3A%2F%2F127.0.0.1%2Ffile"), safe},
        {"exact source", safe + QStringLiteral("&xs=http%3A%2F%2F10.0.0.1%2Fx.torrent"), safe},
        {"peer address", safe + QStringLiteral("&x.pe=127.0.0.1:6881"), safe},
        {"acceptable source and keyword", safe + QStringLiteral("&as=http%3A%2F%2Fexample.org%2F&kt=a+b"), safe},
        {"numbered tracker", safe + QStringLiteral("&tr.1=") + QString::fromLatin1(QByteArray("udp://192.168.0.1:1/").toPercentEncoding()), safe},
        {"fragment", safe + QStringLiteral("#http://127.0.0.1/"), safe},

        // What stays: public trackers in their order, public literal addresses, one name.
        {"public trackers kept in order",
         safe + tr("http://127.0.0.1/") + tr("https://tracker.example.org/announce?passkey=1") +
             tr("udp://192.0.2.1:6969/announce") + tr("http://172.32.0.1/announce") + tr("http://[2001:db8::1]/a"),
         safe + tr("https://tracker.example.org/announce?passkey=1") + tr("udp://192.0.2.1:6969/announce") +
             tr("http://172.32.0.1/announce") + tr("http://[2001:db8::1]/a")},
        {"unescaped public tracker", safe + QStringLiteral("&tr=udp://tracker.example.org:1337/announce"),
         safe + tr("udp://tracker.example.org:1337/announce")},
        {"first name only", xt + QStringLiteral("&dn=First&dn=Second"), xt + QStringLiteral("&dn=First")},
        {"name with delimiters", xt + QStringLiteral("&dn=A%26tr%3Dhttp%3A%2F%2F127.0.0.1%2F"),
         xt + QStringLiteral("&dn=A%26tr%3Dhttp%3A%2F%2F127.0.0.1%2F")},
        {"no name", xt + tr("http://127.0.0.1/"), xt},
        {"items before the hash", QStringLiteral("magnet:?ws=http%3A%2F%2F127.0.0.1%2F&dn=Show.S01E01&xt=urn:btih:") + h, safe},
    };
}
