/*
 * Gives each failure case its own spelling; a value outside the enumeration yields an empty text.
 */
#include "apierror.h"

QString apiErrorName(APIError error)
{
    switch (error) {
    case APIError::responseProblem:
        return QStringLiteral("responseProblem");
    case APIError::decodingProblem:
        return QStringLiteral("decodingProblem");
    case APIError::encodingProblem:
        return QStringLiteral("encodingProblem");
    }
    return QString();
}
