/*
 * Builds search replies as JSON bytes from rows made in memory, with no server or database behind
 * them. A private helper fills one row from its parts, and both row makers go through it: one
 * lists hand-written candidates, the other generates as many as the caller asks for. Either list,
 * or one a test puts together itself, can then be turned into a reply body. Nothing is shared
 * between calls, so they can be made in any order and give the same output for the same arguments.
 */
#include "searchfixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// Takes the technical skills before the soft ones. The three lists have the same type, so a call
// that mixes them up still compiles.
QueryResult result(const QString& name, const QString& profession, const QString& email,
                   const QString& gender, QStringList tech, QStringList soft, QStringList languages,
                   const QString& summary)
{
    QueryResult r;
    r.name = name;
    r.profession = profession;
    r.email = email;
    r.summarizedText = summary;
    // Only the name varies in the letter. numberedResults() replaces this text with a longer one.
    r.invitationMail =
        QStringLiteral("Estimado/a ") + name +
        QStringLiteral(":\n\nLe agradecemos su interés en Norcasa. Le invitamos a una entrevista.");
    // The soft skills come before the technical ones here, the reverse of the parameter order.
    r.jsonCVData = JSONCVData{gender, std::move(soft), std::move(tech), std::move(languages)};
    r.score = 100;
    return r;
}

// Joins `count` copies of `base` with spaces, putting the numbers from 0 up in place of its %1:
// "Blanda%1" and 3 give "Blanda0 Blanda1 Blanda2". A base with a space in it adds two words per
// copy. A count of zero gives an empty string.
QString words(const QString& base, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(base.arg(i));
    return out.join(QLatin1Char(' '));
}

} // namespace

QByteArray searchReplyBody(const QList<QueryResult>& rows, const QString& sql)
{
    // Rows keep the order of the list, and an empty list gives an empty array rather than a
    // missing key. QJsonObject sorts its keys, so "result" comes before "sql" in the bytes.
    QJsonArray result;
    for (const QueryResult& row : rows)
        result.append(row.toJson());
    return QJsonDocument(QJsonObject{{QStringLiteral("sql"), sql}, {QStringLiteral("result"), result}})
        .toJson(QJsonDocument::Compact);
}

// The values include accents, a plus sign in an address, "C/C++" as a skill and one gender in
// lower case, so a change to them can remove a case that a caller relies on.
QList<QueryResult> sampleResults()
{
    return {
        result(
            QStringLiteral("José Doroteo Arango Arámbula"), QStringLiteral("Ingeniero de software"),
            QStringLiteral("panchovilla@gmail.com"), QStringLiteral("Masculino"),
            {QStringLiteral("C/C++"), QStringLiteral("OpenGL"), QStringLiteral("Qt"), QStringLiteral("CUDA")},
            {QStringLiteral("Trabajo en equipo"), QStringLiteral("Comunicación")},
            {QStringLiteral("Español"), QStringLiteral("Inglés")},
            QStringLiteral(
                "Ingeniero de software en Google Cloud con formación en matemáticas aplicadas y diez "
                "años de experiencia en gráficos por ordenador.")),
        result(QStringLiteral("Lucía Fernández Ortega"), QStringLiteral("Fotógrafa de moda"),
               QStringLiteral("lucia.fernandez+cv@correo.es"), QStringLiteral("Femenino"),
               {QStringLiteral("Fotografía"), QStringLiteral("Photoshop"), QStringLiteral("Lightroom")},
               {QStringLiteral("Creatividad")}, {QStringLiteral("Español"), QStringLiteral("Francés")},
               QStringLiteral("Fotógrafa con estudio propio en Madrid; campañas para marcas de moda.")),
        result(QStringLiteral("Byungjin Park"), QStringLiteral("DevOps Engineer"),
               QStringLiteral("posquit0.bj@gmail.com"), QStringLiteral("Masculino"),
               {QStringLiteral("Kubernetes"), QStringLiteral("Terraform"), QStringLiteral("AWS")},
               {QStringLiteral("Liderazgo")}, {QStringLiteral("Coreano"), QStringLiteral("Inglés")},
               QStringLiteral("Infraestructura en la nube y despliegue continuo para equipos de producto.")),
        result(QStringLiteral("Marta Ruiz Beltrán"), QStringLiteral("Diseñadora de interfaces"),
               QStringLiteral("marta.ruiz@correo.es"), QStringLiteral("masculino"),
               {QStringLiteral("Figma"), QStringLiteral("Sketch")}, {QStringLiteral("Empatía")},
               {QStringLiteral("Español")},
               QStringLiteral("Diseño de interfaces para aplicaciones móviles de banca.")),
        result(QStringLiteral("Sofía Castillo"), QStringLiteral("Científica de datos"),
               QStringLiteral("sofia.castillo@correo.es"), QStringLiteral("Femenino"),
               {QStringLiteral("Python"), QStringLiteral("SQL"), QStringLiteral("PyTorch")},
               {QStringLiteral("Comunicación"), QStringLiteral("Pensamiento crítico")},
               {QStringLiteral("Español"), QStringLiteral("Inglés"), QStringLiteral("Alemán")},
               QStringLiteral("Modelos estadísticos y aprendizaje automático para el sector asegurador.")),
        result(QStringLiteral("Jorge Salvatierra"), QStringLiteral("Ingeniero de sistemas embebidos"),
               QStringLiteral("jorge.salvatierra@correo.es"), QStringLiteral("Masculino"),
               {QStringLiteral("C"), QStringLiteral("Qt"), QStringLiteral("FreeRTOS")},
               {QStringLiteral("Liderazgo")}, {QStringLiteral("Inglés")},
               QStringLiteral("Sistemas embebidos y aplicaciones de escritorio para maquinaria industrial.")),
    };
}

// Rows differ in name, address and gender; their skills, summary and letter are the same. Numbers
// start at 0 and even ones are Femenino, so a count of 3 gives Femenino, Masculino, Femenino.
QList<QueryResult> numberedResults(int count)
{
    QList<QueryResult> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Splitting at spaces undoes the join in words(), which works because these two bases hold
        // no space: 7 technical and 4 soft skills. The summary's base has two words, so 30 copies
        // make 60.
        QueryResult r =
            result(QStringLiteral("Candidata Número %1 Pérez").arg(i),
                   QStringLiteral("Diseñadora gráfica senior"), QStringLiteral("c%1@correo.es").arg(i),
                   i % 2 ? QStringLiteral("Masculino") : QStringLiteral("Femenino"),
                   words(QStringLiteral("Habilidad%1"), 7).split(QLatin1Char(' ')),
                   words(QStringLiteral("Blanda%1"), 4).split(QLatin1Char(' ')),
                   {QStringLiteral("Español"), QStringLiteral("Inglés"), QStringLiteral("Francés")},
                   words(QStringLiteral("resumen%1 útil"), 30));
        // Replaces the short letter set by result(): 70 copies of two words make 140.
        r.invitationMail = words(QStringLiteral("carta%1 atenta"), 70);
        rows.append(r);
    }
    return rows;
}
