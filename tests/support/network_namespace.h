#pragma once

#include <QString>
#include <QStringList>

// A named network namespace with only its loopback (and, on request, a veth pair to the machine), for running a real program whose ports must
// not meet anything else on the machine. Needs root; the destructor removes the namespace, and
// create() first removes what runs killed before their destructor left.
//
//     NetworkNamespace ns;
//     if (!ns.create())
//         GF_SKIP_IF_MISSING_ELSE_FAIL(ns.missing(), ns.errorString());
//     process.start(NetworkNamespace::ipProgram(), ns.wrap(binary, arguments));
//
// `ip netns exec` replaces itself with the program, so the process started is the program.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // False, with the reason, when not running as root or when the namespace cannot be set up.
    bool create();
    // Removes the namespaces of this class whose process is gone (or whose number a later
    // process has taken), and their links.
    static void removeLeftovers();
    void remove();
    bool exists() const;

    // Joins the namespace to the machine by a veth pair: hostAddress on the machine's end,
    // namespaceAddress on the end inside, each with its prefix ("10.213.13.1/24"). Both ends go
    // with remove(). False, with the reason, when create() has not succeeded or ip refuses.
    bool addLink(const QString& hostAddress, const QString& namespaceAddress);
    // The same on a /24 of 10.213.0.0/16 that no address of the machine is in: .1 on the
    // machine's end, .2 inside. Runs side by side each get their own.
    bool addLink();
    // The addresses of the pair, without their prefix; empty without one.
    QString hostAddress() const { return m_linkCreated ? m_hostAddress : QString(); }
    QString namespaceAddress() const { return m_linkCreated ? m_namespaceAddress : QString(); }
    // The machine's end of the pair; empty without one.
    QString hostLink() const { return m_linkCreated ? m_hostLink : QString(); }
    bool linkExists() const;

    QString name() const { return m_name; }
    QString errorString() const { return m_error; }
    // True when create() failed for want of root or of the ip program, not for a fault.
    bool missing() const { return m_missing; }
    static QString ipProgram();
    // The arguments of ipProgram() that run the program inside the namespace.
    QStringList wrap(const QString& program, const QStringList& arguments = {}) const;

private:
    bool run(const QStringList& arguments);
    void removeLink();

    QString m_name;
    QString m_error;
    bool m_created = false;
    bool m_missing = false;
    QString m_hostLink;
    QString m_innerLink;
    QString m_hostAddress;
    QString m_namespaceAddress;
    bool m_linkCreated = false;
};
