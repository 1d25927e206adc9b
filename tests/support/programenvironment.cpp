/*
 * Splits the build's comma-separated list of variable names and removes each one from a copy of
 * the system environment.
 */
#include "programenvironment.h"

QStringList programVariables()
{
    return QStringLiteral(QUENDA_PROGRAM_VARIABLES).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

QProcessEnvironment environmentWithoutProgramVariables()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : programVariables())
        environment.remove(variable);
    return environment;
}
