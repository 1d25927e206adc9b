#pragma once

#include <QByteArray>
#include <QStringList>
#include <vector>

// A search row's JSON members, as both backends write them: named as SQLite names the
// columns, in QJsonObject's order, the last of equal names kept.
struct RowMember
{
    int index;      // the column it is read from
    QByteArray key; // "name":
    bool isCVData;  // written nested, not as text
};

std::vector<RowMember> rowMembers(const QStringList& columnNames);
// The column whose NULL leaves a row out (the last one named score), or -1.
int scoreColumn(const QStringList& columnNames);
