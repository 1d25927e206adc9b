#pragma once

// The statements that make the service's schema on PostgreSQL, version by version,
// and the grants of the search role (named by the placeholder SEARCH_ROLE).
namespace pgschema {

extern const char* const migrations[];
extern const int migrationCount;
extern const char* const searchGrants;
// Best tried: only a superuser may take these away from every role.
extern const char* const revokes[];
extern const int revokeCount;

} // namespace pgschema
