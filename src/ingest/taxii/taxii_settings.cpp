/*
 * Gives the command's limits: the defaults, except that a TAXII_STALL_LIMIT_MS override may
 * replace the stall limit.
 */
#include "ingest/taxii/taxii_settings.hpp"

#include "common/core/setting_override.hpp"

namespace zelvo::ingest {

TaxiiClientLimits taxii_client_limits() {
  return {.stall_limit = milliseconds_setting("TAXII_STALL_LIMIT_MS", TAXII_STALL_LIMIT)};
}

}  // namespace zelvo::ingest
