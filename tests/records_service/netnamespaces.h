#pragma once

#include <memory>
#include <QList>
#include <QString>
#include <QStringList>

// Network namespaces of a test's own, joined by veth pairs whose addresses exist only
// inside them: nothing of the machine's own network is touched. Needs root and
// `ip netns`. Whatever it made goes with it: the processes started in its namespaces
// are killed, then the namespaces (and their links) are deleted; those a crashed run
// left behind are removed by the next one.
class NetNamespaces
{
public:
    // Namespace names are "quenda-TAG-PID-NAME".
    explicit NetNamespaces(const QString& tag);
    ~NetNamespaces();
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;

    // Empty when namespaces can be made here; otherwise why not (not root, no `ip`,
    // a container that does not allow them).
    const QString& unavailable() const { return m_unavailable; }

    // A namespace with its loopback up.
    bool add(const QString& name);
    // A veth pair from namespace `a` to `b`, "ADDRESS/PREFIX" on each end, both up: its
    // number, or -1 when it could not be made.
    int link(const QString& a, const QString& addressA, const QString& b, const QString& addressB);
    // Both ends of a link down (or up again): packets on it are dropped without a word,
    // as when a cable is pulled.
    bool setLinkUp(int link, bool up);
    // SIGKILL to every process in the namespace; true once none is left.
    bool killAll(const QString& name);

    // Runs `command` inside the namespace and waits; `output` gets what it wrote.
    bool run(const QString& name, const QStringList& command, QString* output = nullptr,
             int timeoutMs = 120'000) const;
    // The same as another user (runuser), for servers that refuse to run as root.
    bool runAs(const QString& user, const QString& name, const QStringList& command,
               QString* output = nullptr, int timeoutMs = 120'000) const;

    // The calling thread inside the namespace until the guard goes: the sockets it
    // makes meanwhile and the processes it starts are there.
    class Entered
    {
    public:
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        friend class NetNamespaces;
        explicit Entered(int previous)
            : m_previous(previous)
        {}
        int m_previous;
    };
    std::unique_ptr<Entered> enter(const QString& name) const;

private:
    QString fullName(const QString& name) const { return m_prefix + name; }
    bool ip(const QStringList& arguments, QString* output = nullptr) const;
    void removeLeftovers(const QString& tag);
    void remove(const QString& fullName);

    QString m_ip;
    QString m_prefix;
    QString m_unavailable;
    QStringList m_made;
    // Each link's two ends: namespace and device.
    QList<QStringList> m_links;
};
