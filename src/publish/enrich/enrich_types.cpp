/*
 * Turns an enrichment error into the text that failure lines show, with its kind's prefix in front
 * of its text.
 */
#include "publish/enrich/enrich_types.hpp"

namespace zelvo::publish {

std::string format_enrich_error(const EnrichError& error) {
  switch (error.kind) {
    case EnrichErrorKind::Skipped:
      return "skipped";
    case EnrichErrorKind::Http:
      return "http error: " + error.text;
    case EnrichErrorKind::BadStatus:
      return "bad http status: " + error.text;
    case EnrichErrorKind::Json:
      return "json decode error: " + error.text;
    // Other, and any value outside the named kinds, falls through to the final return.
    case EnrichErrorKind::Other:
      break;
  }
  return "other error: " + error.text;
}

}  // namespace zelvo::publish
