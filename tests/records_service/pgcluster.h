#pragma once

#include <memory>
#include <QString>
#include <QTemporaryDir>

// A PostgreSQL 15 cluster of a test's own, in a temporary folder on a free loopback
// port, trusting local connections. PostgreSQL refuses to run as root: as root the
// cluster belongs to the user postgres and its commands run through runuser.
class PgCluster
{
public:
    // With `primary`: a hot standby of it, copied by pg_basebackup and streaming from it.
    // `settings`: more server options ("-c name=value ..."), after the cluster's own.
    explicit PgCluster(const PgCluster* primary = nullptr, const QString& settings = {});
    // Where Debian puts the programs of PostgreSQL 15.
    static QString binFolder();
    ~PgCluster();
    // Empty when it runs; otherwise why not (no server installed, initdb failed...).
    const QString& failure() const { return m_failure; }
    quint16 port() const { return m_port; }
    // postgresql://postgres@127.0.0.1:PORT/DB, a database made for the caller.
    QString address(const QString& database);
    // Stops the server at once, as a crash would.
    void stop();
    // Runs the cluster's pg_ctl with these arguments (after -D).
    bool pgCtl(const QStringList& arguments, QString* output = nullptr);
    QString dataFolder() const { return m_data; }
    // Runs SQL as the superuser on `database`; false on an error.
    bool psql(const QString& database, const QString& sql, QString* output = nullptr);

private:
    bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) const;

    QTemporaryDir m_folder;
    QString m_data;
    QString m_bin;
    QString m_failure;
    quint16 m_port = 0;
    bool m_started = false;
};
