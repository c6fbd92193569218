#include <string>

#include "app/live_session.h"
#include "app/make_session.h"
#include "client/errors.h"
#include "client/link/service_address.h"

#ifndef QUORREL_SERVICE
#error "QUORREL_SERVICE must be defined by the build"
#endif

std::string_view session_notice() { return {}; }
std::string_view program_name() { return "quorrel"; }
std::string_view service_description() { return QUORREL_SERVICE; }

std::unique_ptr<bbs_client> make_session(console& user, const local_clock& clock) {
  auto address = parse_service_address(QUORREL_SERVICE);
  if (!address) throw bbs_error(std::string("這個版本設定的服務位址無效: ") + QUORREL_SERVICE);
  return make_live_session(user, clock, address->where(), [where = *address] { return connect_to(where); });
}
