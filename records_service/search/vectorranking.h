#pragma once

#include <optional>
#include <QString>
#include <QStringView>
#include <vector>

// A top-n key that rises with the dot product of the stored vector and one constant
// vector, so that the best rows can be found from the vectors alone: either
//     dot_product(vector, JSON_ARRAY_PACK('[...]'))
// or that product put through GREATEST(a, LEAST(b, (d + c) * m)) with m > 0, as the
// semantic search writes it.
struct VectorRanking
{
    QString product;          // the dot_product(...) call as written
    std::vector<float> query; // the constant vector
};

// None for any other key.
std::optional<VectorRanking> vectorRanking(QStringView key);
