#include "rowmembers.h"

#include "common/jsonbytewriter.h"

#include <QJsonObject>

std::vector<RowMember> rowMembers(const QStringList& columnNames)
{
    // QJsonObject itself decides the order of the members and which of equal names
    // stays: inserting the column numbers as the rows would be built.
    QJsonObject order;
    for (int i = 0; i < columnNames.size(); ++i)
        order.insert(columnNames[i], i);
    std::vector<RowMember> members;
    for (auto it = order.constBegin(); it != order.constEnd(); ++it) {
        QByteArray key;
        JsonByteWriter::appendString(key, it.key());
        key += ':';
        members.push_back(
            {it.value().toInt(), key, it.key().compare(u"jsonCVData", Qt::CaseInsensitive) == 0});
    }
    return members;
}

int scoreColumn(const QStringList& columnNames)
{
    for (qsizetype i = columnNames.size() - 1; i >= 0; --i)
        if (columnNames[i].compare(u"score", Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}
