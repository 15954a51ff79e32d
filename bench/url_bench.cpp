// The host a browser opens for an address, and the page verdict every browser op asks for.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json/json.h"
#include "pilotd/page_policy/page_policy.h"
#include "pilotd/page_policy/url_host.h"

namespace {

const std::vector<std::string> kTypical = {
    "https://mail.example.org/inbox?folder=work#msg-1742",
    "https://www.example.com/",
    "http://localhost:8080/app",
    "https://docs.example.net/a/very/long/path/with/segments/and.html?q=1&r=2",
    "about:blank",
};
const std::vector<std::string> kTricky = {
    "https://blocked.test\\@evil.com/",
    "  https://user:pw@a@b@Blocked.TEST:0443/  ",
    "https://b\u00fccher.example/",
    "https://xn--bcher-kva.example/",
    "http://0x7f.1/",
    "http://[::ffff:127.0.0.1]:80/",
    "https://%62locked.test/",
    "https:/\\/\\blocked.test",
};

void hostsOfUrls(benchmark::State& state) {
  const std::vector<std::string>& urls = state.range(0) != 0 ? kTricky : kTypical;
  for (auto _ : state) {
    for (const std::string& url : urls) benchmark::DoNotOptimize(pilotd::urlHost(url));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(urls.size()));
}
BENCHMARK(hostsOfUrls)->ArgName("tricky")->Arg(0)->Arg(1);

// A request's policy with 20 blocked hosts, read and then asked about one page: the cost
// each browser op pays before it acts.
void policyAndVerdict(benchmark::State& state) {
  orv::json::Value policy = {{"enforce", state.range(0) != 0}};
  std::vector<std::string> hosts;
  hosts.reserve(20);
  for (int i = 0; i < 20; ++i) hosts.push_back("site" + std::to_string(i) + ".example");
  policy["policy_blocked_domains"] = hosts;
  const std::vector<std::string> noTestHosts;
  for (auto _ : state) {
    const pilotd::PagePolicy p = pilotd::makePagePolicy(&policy, noTestHosts);
    const pilotd::PageURL page = pilotd::parsePage("https://news.example.org/today", true);
    benchmark::DoNotOptimize(p.verdict(page));
  }
}
BENCHMARK(policyAndVerdict)->ArgName("enforce")->Arg(0)->Arg(1);

}  // namespace
