/*
 * Builds the candidate data that tests share, both as rows and as the JSON replies a server would
 * give for them. A CandidateRow is the common form: candidate() and numberedRows() make rows,
 * listReplyBody() turns them into a list reply and makeRecord() into a record. Résumé files come
 * from the fixtures folder through fixtureResume(), and fileReplyBody() wraps such bytes as a file
 * reply.
 */
#include "candidatefixtures.h"

#include "records_client/apirequest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

CandidateRow candidate(const QString& name, const QString& profession, const QString& email)
{
    CandidateRow row;
    row.name = name;
    row.profession = profession;
    row.email = email;
    return row;
}

// A missing file ends the whole test program through qFatal(), so callers need not check for an
// empty result.
QByteArray fixtureResume(const QString& fileName)
{
    QFile file(QStringLiteral(QUENDA_FIXTURES_DIR "/resumes/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(fileName));
    return file.readAll();
}

// The file travels as a JSON array of numbers, one per byte: a body starting with %PDF becomes
// [37,80,68,70,...].
QByteArray fileReplyBody(const QByteArray& pdf)
{
    QJsonArray bytes;
    // The cast to quint8 keeps bytes from 128 up positive. Where char is signed, the byte 0xE2
    // would otherwise be written as -30 and not 226.
    for (char c : pdf)
        bytes.append(int(quint8(c)));
    return QJsonDocument(QJsonObject{{QStringLiteral("file"), bytes}}).toJson(QJsonDocument::Compact);
}

QByteArray listReplyBody(const QList<CandidateRow>& rows)
{
    QJsonArray response;
    for (const CandidateRow& row : rows) {
        QJsonObject object{
            {QStringLiteral("name"), row.name},
            {QStringLiteral("profession"), row.profession},
            {QStringLiteral("email"), row.email},
            {QStringLiteral("summarizedText"), row.summarizedText},
            {QStringLiteral("jsonCVData"),
             QJsonObject{{QStringLiteral("gender"), row.gender},
                         {QStringLiteral("softSkills"), QJsonArray::fromStringList(row.softSkills)},
                         {QStringLiteral("techSkills"), QJsonArray::fromStringList(row.techSkills)},
                         {QStringLiteral("languages"), QJsonArray::fromStringList(row.languages)}}},
        };
        // Without an invitation the key is left out altogether, not sent as null or as empty text.
        if (row.invitationMail)
            object.insert(QStringLiteral("invitationMail"), *row.invitationMail);
        response.append(object);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), response}}).toJson(QJsonDocument::Compact);
}

// Rows are numbered from 0, so a test can work out the content of any row from its index. Zero or
// a negative count gives an empty list.
QList<CandidateRow> numberedRows(int count)
{
    QList<CandidateRow> rows;
    for (int i = 0; i < count; ++i) {
        CandidateRow row;
        row.name = QStringLiteral("Candidato %1").arg(i);
        row.profession = QStringLiteral("Profesión %1").arg(i);
        row.email = QStringLiteral("candidato%1@correo.es").arg(i);
        row.gender = i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino");
        // Seven skills repeat in turn, so rows share them: rows 0, 7 and 14 have "Skill 0". Gender
        // alternates, with the even rows "Femenino".
        row.techSkills = {QStringLiteral("Skill %1").arg(i % 7)};
        rows.append(row);
    }
    return rows;
}

// Makes a record from a row, with the file already in place if one is given. Without an api the
// record gets an empty weak pointer, so it has no fetcher to get a file from.
DBRecordPtr makeRecord(const CandidateRow& row, APIRequest* api, std::optional<QByteArray> file)
{
    return DBRecordRepresentation::create(
        {row.name, row.profession, row.email,
         JSONCVData{row.gender, row.softSkills, row.techSkills, row.languages}, row.summarizedText,
         row.invitationMail, std::move(file)},
        api ? api->pdfFetcher() : std::weak_ptr<PDFFetcher>());
}
