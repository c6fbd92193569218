/*
 * Runs a lookup on a detached thread while the caller waits on a shared job, until a result, an
 * exception or the deadline. The mutex guards the outcome, and the ready mark only ends the wait.
 */
#include "client/link/resolve.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "client/errors.h"
#include "util/interrupt.h"

namespace {

using clock_type = std::chrono::steady_clock;

// What the caller and the lookup's thread share; whichever lets go last frees it.
struct lookup_job {
  std::mutex mutex;
  bool finished = false;
  std::vector<net_address> found;
  std::exception_ptr failure;
  ready_mark done;  // set when the lookup is finished
};

// Part milliseconds are dropped, a past deadline gives 0, and the cap keeps a distant one within
// int.
int remaining_ms(clock_type::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

std::vector<net_address> resolve(const std::string& host, const std::string& port,
                                 clock_type::time_point deadline, const address_lookup& lookup) {
  auto job = std::make_shared<lookup_job>();
  // Everything is captured by value because the thread may outlive the call.
  start_lookup_thread([job, host, port, lookup] {
    std::vector<net_address> found;
    std::exception_ptr failure;
    // An exception leaving a thread's function would end the process, so it travels through the
    // job instead.
    try {
      found = lookup(host, port);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(job->mutex);
    job->found = std::move(found);
    job->failure = failure;
    job->finished = true;
    job->done.set();
  });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      if (job->finished) {
        if (job->failure) std::rethrow_exception(job->failure);
        return std::move(job->found);
      }
    }
    // Checked after finished, so a result already in wins over an expired deadline.
    if (clock_type::now() >= deadline) {
      std::string message = "查詢 ";
      message.append(host).append(" 的位址逾時；請檢查網路連線後再試");
      throw bbs_error(message);
    }
    wait_ready(job->done.object(), ready_for::input, remaining_ms(deadline));
  }
}
