#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <utility>

struct pg_result;

// One result of libpq, freed when it goes.
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result* result)
        : m_result(result)
    {}
    ~PgResult();
    PgResult(PgResult&& other) noexcept
        : m_result(std::exchange(other.m_result, nullptr))
        , m_lost(other.m_lost)
    {}
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    pg_result* get() const { return m_result; }
    explicit operator bool() const { return m_result != nullptr; }
    // A command or a query that worked (also one row of single-row mode).
    bool ok() const;
    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QByteArrayView bytes(int row, int column) const;
    QString text(int row, int column) const;
    qint64 integer(int row, int column) const;
    // bytea in text form (\x...), decoded.
    QByteArray binary(int row, int column) const;
    int affected() const;
    // The five characters of SQLSTATE, empty when the command worked.
    QByteArray sqlState() const;
    QString errorMessage() const;
    // The connection was lost (or never made) on the way: errorMessage() says so first.
    bool connectionLost() const { return m_lost; }
    void setConnectionLost(bool lost) { m_lost = lost; }

private:
    pg_result* m_result = nullptr;
    bool m_lost = false;
};
