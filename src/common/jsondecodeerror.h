#pragma once

#include <QString>

// Why a JSON body did not decode into the shape a caller expected.
struct JsonDecodeError
{
    enum class Kind
    {
        keyNotFound,   // a required member is missing
        valueNotFound, // a required value is null
        typeMismatch,  // a value has another type than expected
        dataCorrupted, // not JSON at all, or a value outside its range
    };

    Kind kind = Kind::dataCorrupted;
    QString key;          // keyNotFound: the missing member
    QString expectedType; // valueNotFound, typeMismatch: "String", "Array", ...
    QString context;      // readable description of the failure
    QString codingPath;   // e.g. response[3].summarizedText

    // One line: what went wrong and where.
    QString description() const;
};
