#pragma once

#include "records/dbrecordrepresentation.h"

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class APIRequest;

// Candidates as the records service sends them, for the window's tests.
struct CandidateRow
{
    QString name;
    QString profession;
    QString email;
    QString gender = QStringLiteral("Femenino");
    QStringList softSkills;
    QStringList techSkills;
    QStringList languages;
    QString summarizedText = QStringLiteral("Resumen");
    std::optional<QString> invitationMail = QStringLiteral("Estimada Sra. Pérez");
};

CandidateRow candidate(const QString& name, const QString& profession, const QString& email);
// A résumé PDF of the shared fixtures, by file name.
QByteArray fixtureResume(const QString& fileName);
// GET /curriculums/EMAIL/file body: {"file":[byte, ...]}.
QByteArray fileReplyBody(const QByteArray& pdf);
// GET /curriculums body with these rows.
QByteArray listReplyBody(const QList<CandidateRow>& rows);
// `count` plain rows named "Candidato N".
QList<CandidateRow> numberedRows(int count);
DBRecordPtr makeRecord(const CandidateRow& row, APIRequest* api,
                       std::optional<QByteArray> file = std::nullopt);
