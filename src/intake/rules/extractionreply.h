#pragma once

#include "extractedcandidatedata.h"

#include <QString>

// Reads the model's answer to the extraction prompt. A JSON object (fenced or not) is
// read by its English member names; anything else goes to the tolerant parser that also
// knows the Spanish names. Never fails: what cannot be read stays empty.
ExtractedCandidateData parseExtractionReply(const QString& answer);
