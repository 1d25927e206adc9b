#pragma once

#include <QString>

// How a records-service call failed.
enum class APIError
{
    responseProblem, // no request, transport failure, no HTTP reply, unexpected status, no body
    decodingProblem, // the body is not the expected shape
    encodingProblem, // the request body could not be encoded
};

// The case name as the console lines write it.
QString apiErrorName(APIError error);
