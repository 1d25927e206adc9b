#pragma once

#include <cstddef>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

// Embedding vectors are stored as blobs of little-endian float32, the form that
// JSON_ARRAY_PACK makes and dot_product reads.
namespace vectorblob {

// "[0.1,-0.25,2e-05]": a JSON array of finite numbers.
tl::expected<std::vector<float>, QString> parseJsonArray(std::string_view text);
QByteArray pack(const std::vector<float>& values);
std::vector<float> unpack(QByteArrayView blob);

// The dot product of two packed vectors of `count` floats each. The bytes may sit
// anywhere (SQLite hands out unaligned pointers into its pages).
double dotProduct(const std::byte* a, const std::byte* b, std::size_t count);

// Scales to unit length so that the dot product is the cosine; a zero vector stays.
void normalize(std::vector<float>& values);

} // namespace vectorblob
