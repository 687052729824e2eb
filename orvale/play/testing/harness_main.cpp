// A small host for the achievement client, run by the tests as a process.
// It installs the client with a Config made from its flags, then reads
// standard input line by line:
//   <id>           unlock(id)
//   !check         check_node()
//   !guest         allow_guest()
//   !finish <ms>   finish(ms), printing "finish true" or "finish false"
//   !quit          quit()
//   !sleep <ms>    waits that long before the next line
//   !echo <text>   prints the text, in order with the reports
// (no achievement id holds "!"). Every report is printed on standard output
// as "<Variant> <fields>". At the end of input the client is finished and
// the process exits with status 0.
//
// Flags: --records FILE --identity FILE (the modules), --publisher KEY
// --title TEXT [--catalog NAME] --achievements FILE, [--node ADDR]
// [--local-node ADDR] [--guest-node ADDR] [--guest-off] [--token TEXT]
// [--directory DIR] [--connect-ms N] [--answer-ms N] [--retry-ms N]
// [--finish-ms N] [--second-node ADDR] (a second install, whose error is
// printed as "second install: <text>").
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "orvale/play/client.hpp"
#include "orvale/play/config.hpp"
#include "orvale/play/native.hpp"

namespace {

using namespace orvale::play;

std::mutex out_mutex;

void print(const std::string& line) {
  std::lock_guard lock(out_mutex);
  std::cout << line << '\n' << std::flush;
}

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::chrono::milliseconds millis(const std::string& text) {
  long long n = 0;
  std::from_chars(text.data(), text.data() + text.size(), n);
  return std::chrono::milliseconds(n);
}

int fail(const std::string& text) {
  std::cerr << "harness: " << text << '\n';
  return 2;
}

std::optional<Config> make_config(const std::map<std::string, std::string>& flags,
                                  const std::string& records, const std::string& identity,
                                  const std::string& achievements, std::optional<std::string> node) {
  auto get = [&](const char* name) -> std::optional<std::string> {
    auto found = flags.find(name);
    if (found == flags.end()) return std::nullopt;
    return found->second;
  };
  auto game = GameRef::make(get("--catalog").value_or("main"), get("--publisher").value_or(""),
                            get("--title").value_or(""));
  if (!game) {
    std::cerr << "harness: " << game.error().message() << '\n';
    return std::nullopt;
  }
  auto contracts = Contracts::make(orvale::to_bytes(records), orvale::to_bytes(identity));
  if (!contracts) {
    std::cerr << "harness: " << contracts.error().message() << '\n';
    return std::nullopt;
  }
  auto made = Config::make(std::move(*game), achievements, std::move(*contracts));
  if (!made) {
    std::cerr << "harness: " << made.error().message() << '\n';
    return std::nullopt;
  }
  Config config = std::move(*made);
  if (node) config = std::move(config).node(*node);
  if (auto v = get("--local-node")) config = std::move(config).local_node(*v);
  if (auto v = get("--guest-node")) config = std::move(config).guest_node(*v);
  if (flags.contains("--guest-off")) config = std::move(config).guest_off();
  if (auto v = get("--token")) config = std::move(config).user_token(*v);
  if (auto v = get("--directory")) config = std::move(config).directory_override(*v);
  if (auto v = get("--connect-ms")) config = std::move(config).connect_within(millis(*v));
  if (auto v = get("--answer-ms")) config = std::move(config).answer_within(millis(*v));
  if (auto v = get("--retry-ms")) config = std::move(config).retry_after(millis(*v));
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> flags;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--guest-off") {
      flags[name] = "";
    } else if (i + 1 < argc) {
      flags[name] = argv[++i];
    } else {
      return fail("flag " + name + " needs a value");
    }
  }
  auto text_of = [&](const char* flag) -> std::optional<std::string> {
    auto found = flags.find(flag);
    if (found == flags.end()) return std::nullopt;
    return read_whole(found->second);
  };
  const auto records = text_of("--records");
  const auto identity = text_of("--identity");
  const auto achievements = text_of("--achievements");
  if (!records || !identity || !achievements) return fail("cannot read the module or list files");
  std::optional<std::string> node;
  if (auto found = flags.find("--node"); found != flags.end()) node = found->second;

  auto config = make_config(flags, *records, *identity, *achievements, node);
  if (!config) return 2;
  auto reports = native::install(std::move(*config));
  if (!reports) return fail(reports.error().message());

  if (auto second = flags.find("--second-node"); second != flags.end()) {
    auto other = make_config(flags, *records, *identity, *achievements, second->second);
    if (!other) return 2;
    auto again = native::install(std::move(*other));
    print("second install: " + (again ? std::string("installed") : again.error().message()));
  }

  std::atomic<bool> stop{false};  // seq_cst
  std::thread reporter([&] {
    while (!stop) {
      if (auto report = reports->wait(std::chrono::milliseconds(20))) print(report->to_line());
    }
  });

  auto finish_limit = std::chrono::milliseconds(3000);
  if (auto found = flags.find("--finish-ms"); found != flags.end()) finish_limit = millis(found->second);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "!check") {
      native::check_node();
    } else if (line == "!guest") {
      native::allow_guest();
    } else if (line.starts_with("!finish")) {
      const bool done = native::finish(millis(line.size() > 8 ? line.substr(8) : "0"));
      print(done ? "finish true" : "finish false");
    } else if (line.starts_with("!sleep ")) {
      std::this_thread::sleep_for(millis(line.substr(7)));
    } else if (line.starts_with("!echo ")) {
      print(line.substr(6));
    } else if (line == "!quit") {
      stop = true;
      reporter.join();
      quit();
    } else {
      unlock(line);
    }
  }
  (void)native::finish(finish_limit);
  stop = true;
  reporter.join();
  for (const auto& report : reports->drain()) print(report.to_line());
  quit();
}
