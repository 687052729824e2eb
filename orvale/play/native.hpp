// The host's side of the achievement client: the process-wide handle set
// once by install, the worker thread that records unlocks, the report
// receiver, the node check, the guest agreement, the remembered node and
// finish.
//
//   auto reports = native::install(std::move(config));
//   while (auto report = reports->wait(1s)) show(report->to_line());
//   native::finish(3s);
//
// Threading: every function may be called from any thread. The worker
// thread ("orvale-achievements", named "orvale-trophies" for Linux's
// 15-byte limit) alone talks to the node.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "orvale/play/channel.hpp"
#include "orvale/play/config.hpp"
#include "orvale/play/messages.hpp"

namespace orvale::play::native {

// The name the worker thread carries (the full name is
// "orvale-achievements"; Linux keeps at most 15 bytes).
inline constexpr const char* kThreadName = "orvale-trophies";

// Why try_unlock refused a text.
struct Refused {
  enum class Kind : std::uint8_t { NotAnId, NotListed, Finished };
  Kind kind = Kind::Finished;
  std::string text;  // NotAnId, NotListed: the text as passed

  // "<quoted text> is not an achievement id of 1 to 64 lowercase letters,
  // digits and dashes", "<quoted text> is not listed in the game's
  // achievements.txt", "orvale achievements were finished already".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const Refused&, const Refused&) = default;
};

struct InstallError {
  enum class Kind : std::uint8_t { Installed, Thread };
  Kind kind = Kind::Installed;
  std::string text;  // Thread: the system error's text

  // "orvale achievements were installed already", "cannot start the thread
  // for orvale achievements: <text>".
  [[nodiscard]] std::string message() const;
};

// The receiving end of the reports.
class Reports {
 public:
  explicit Reports(channel::Receiver<Report> receiver) : receiver_(std::move(receiver)) {}
  // The oldest waiting report, or none.
  [[nodiscard]] std::optional<Report> poll();
  // The oldest report, or the next within the time-out; none on time-out,
  // and at once when the worker has ended and nothing is left.
  [[nodiscard]] std::optional<Report> wait(std::chrono::milliseconds timeout);
  // Every report waiting now, in arrival order.
  [[nodiscard]] std::vector<Report> drain();

 private:
  channel::Receiver<Report> receiver_;
};

class Achievements;

// A new handle with its worker thread and the host's reports.
struct Started {
  std::unique_ptr<Achievements> handle;
  Reports reports;
};

// The handle: the game's list, the settings directory, the shared sent set
// and node cell, the message sender and the worker's thread.
class Achievements {
 public:
  // Thread when the runtime or the thread cannot be made.
  [[nodiscard]] static std::expected<Started, InstallError> start(Config config);
  // Joins nothing: a worker still running is detached, never terminated.
  ~Achievements();
  Achievements(const Achievements&) = delete;
  Achievements& operator=(const Achievements&) = delete;

  // NotAnId, NotListed, or Finished once the worker cannot take it; a text
  // in the sent set already is success with nothing sent.
  [[nodiscard]] std::expected<void, Refused> try_unlock(std::string_view text);
  // Sends the message while the sender is present; drops it otherwise.
  void send(Message message);
  void check_node() { send(Message{message::CheckNode{}}); }
  void allow_guest() { send(Message{message::AllowGuest{}}); }
  [[nodiscard]] std::expected<void, SettingsError> forget_node() const;
  [[nodiscard]] std::expected<void, SettingsError> remember_node(
      std::string_view address, const std::optional<std::string>& token) const;
  [[nodiscard]] std::optional<NodeInUse> node_in_use() const;
  // Sends Finish and waits at most `limit` for the reply, then joins the
  // worker. False on time-out or a worker gone without a reply (its thread
  // then keeps running); true at once when finish ran before.
  [[nodiscard]] bool finish(std::chrono::milliseconds limit);
  // Lets the worker thread run on alone.
  void detach();

 private:
  Achievements(achievement::list::AchievementList list,
               std::optional<std::filesystem::path> directory);

  achievement::list::AchievementList list_;
  std::optional<std::filesystem::path> directory_;
  std::shared_ptr<SentSet> sent_;
  std::shared_ptr<NodeCell> node_;
  std::mutex sender_mutex_;
  std::optional<channel::Sender<Message>> sender_;  // guarded by sender_mutex_
  std::mutex thread_mutex_;
  std::optional<std::thread> thread_;  // guarded by thread_mutex_
};

// The installed handle: set once by compare-exchange to a handle that is
// never destroyed, so no destructor at exit meets a running thread.
// Loaded with acquire, stored with acq_rel.
extern std::atomic<Achievements*> INSTALLED;

// The reports, or Installed for every install after the first, whose new
// worker ends without contacting a node; Thread when it cannot start.
[[nodiscard]] std::expected<Reports, InstallError> install(Config config);
// True at once when nothing is installed.
[[nodiscard]] bool finish(std::chrono::milliseconds limit);
void check_node();
void allow_guest();
// NotInstalled when nothing is installed; NoPlace without a directory.
[[nodiscard]] std::expected<void, SettingsError> forget_node();
[[nodiscard]] std::expected<void, SettingsError> remember_node(
    std::string_view address, const std::optional<std::string>& token);
[[nodiscard]] std::optional<NodeInUse> node_in_use();

}  // namespace orvale::play::native
