/*
 * Carries a game's unlocks from the calling thread to one worker thread and brings reports back.
 * install starts the worker and publishes its handle in INSTALLED; until then unlock does nothing.
 * try_unlock checks an id and queues a message, which the worker gathers into batches, while
 * reports return over a second channel to be read through Reports. The handle and the worker share
 * the set of sent ids and the cell with the current node, each behind its own mutex. finish closes
 * the sending side and waits for a last batch, and quit does so before ending the process.
 */
#include "orvale/play/client.hpp"

// Asio in Boost 1.74 uses std::exchange without including <utility>.
#include <utility>

#include "orvale/play/asio_prelude.hpp"  // before Asio: see there
#include <boost/asio/io_context.hpp>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <future>
#include <iostream>
#include <system_error>

#include "base/text.hpp"
#include "orvale/encoding/quote.hpp"
#include "orvale/play/native.hpp"
#include "orvale/play/worker.hpp"

namespace orvale::play {

namespace native {

namespace asio = boost::asio;

// Null until install succeeds. The handle is released to the process at that point, so a loaded
// pointer stays valid without a lock or a count.
std::atomic<Achievements*> INSTALLED{nullptr};

std::string Refused::message() const {
  switch (kind) {
    case Kind::NotAnId:
      return encoding::quoted_text(text) +
             " is not an achievement id of 1 to 64 lowercase letters, digits and dashes";
    case Kind::NotListed:
      return encoding::quoted_text(text) + " is not listed in the game's achievements.txt";
    case Kind::Finished: return "orvale achievements were finished already";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks switches can point out a case left unhandled.
  return {};
}

std::string InstallError::message() const {
  if (kind == Kind::Installed) return "orvale achievements were installed already";
  return "cannot start the thread for orvale achievements: " + text;
}

namespace {

const char* kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Fixed: return "Fixed";
    case NodeKind::Remembered: return "Remembered";
    case NodeKind::Own: return "Own";
    case NodeKind::Guest: return "Guest";
  }
  return "";
}

// Needs an overload for each alternative of Report::value, or std::visit does not compile. A guest
// offer at address "a:1" with kind Guest becomes "GuestOffer Guest a:1".
struct Line {
  std::string operator()(const report::NodeInUse& r) const {
    return fmt::format("NodeInUse {} {}", kind_name(r.node.kind), r.node.address);
  }
  std::string operator()(const report::GuestOffer& r) const {
    return fmt::format("GuestOffer {} {}", kind_name(r.node.kind), r.node.address);
  }
  std::string operator()(const report::Recorded& r) const { return "Recorded " + r.id.text(); }
  std::string operator()(const report::AlreadyUnlocked& r) const {
    return "AlreadyUnlocked " + r.id.text();
  }
  std::string operator()(const report::Offline& r) const { return "Offline " + r.text; }
  std::string operator()(const report::Failed& r) const {
    return fmt::format("Failed {} {}", r.id.text(), r.reason);
  }
};

}  // namespace

std::string Report::to_line() const { return std::visit(Line{}, value); }

// [SECTION] Reports

std::optional<Report> Reports::poll() {
  // The status is dropped, so an empty channel and a closed one both give nullopt.
  auto got = receiver_.try_receive();
  return std::move(got.value);
}

// Gives nullopt on a time-out and also once the worker is gone and its reports are read. In the
// second case it returns at once, so a loop cannot count on the timeout to pace it.
std::optional<Report> Reports::wait(std::chrono::milliseconds timeout) {
  auto got = receiver_.receive_for(timeout);
  return std::move(got.value);
}

std::vector<Report> Reports::drain() {
  std::vector<Report> out;
  for (;;) {
    auto got = receiver_.try_receive();
    if (got.status != channel::Status::Received) break;
    out.push_back(std::move(*got.value));
  }
  return out;
}

// [SECTION] The worker thread

namespace {

// The worker thread's body: apply messages, run a batch whenever there is
// work, wait for the next message (at most retry_after while unlocks are
// pending), answer a Finish after its batch. Nothing escapes it.
void run(Config config, channel::Receiver<Message> messages, std::shared_ptr<SentSet> sent,
         std::shared_ptr<NodeCell> node, channel::Sender<Report> reports,
         std::unique_ptr<asio::io_context> io) {
  try {
    // Read before config is moved into the worker on the next line.
    const auto retry_after = config.retry_after();
    Worker worker(std::move(reports), std::move(config), std::move(sent), std::move(node), std::cerr);
    FinishSlot finish;
    // Waits without limit: no batch runs before the first message.
    channel::Receive<Message> got = messages.receive();
    for (;;) {
      // Closed is given only when the queue is empty, so messages sent before the sender went are
      // still handled.
      if (got.status == channel::Status::Closed) break;  // pending unlocks are dropped
      // A time-out brings no message and falls through to the batch below, which is how pending
      // unlocks are retried.
      if (got.status == channel::Status::Received) worker.handle(std::move(*got.value), finish);
      // Takes all that is queued before any network work, so three unlocks sent during one batch
      // share the next one. A Closed seen here only ends this loop; the batch still runs, and the
      // next receive reports it again.
      for (;;) {
        auto more = messages.try_receive();
        if (more.status != channel::Status::Received) break;
        worker.handle(std::move(*more.value), finish);
      }
      if (!worker.pending().empty() || worker.check_now()) run_batch(*io, worker);
      // The reply comes after the batch, so a finish covers the unlocks queued before it. The
      // worker then ends even if some are still pending.
      if (finish) {
        try {
          finish->set_value();
        } catch (const std::future_error&) {
        }
        break;
      }
      got = worker.pending().empty() ? messages.receive() : messages.receive_for(retry_after);
    }
  } catch (...) {
    // The worker ends; its channels close with it, so a waiting finish sees
    // a broken reply and unlocks are refused from then on.
  }
}

}  // namespace

// The sent set and the node cell are held by shared_ptr because a detached worker may outlive this
// handle.
Achievements::Achievements(achievement::list::AchievementList list,
                           std::optional<std::filesystem::path> directory)
    : list_(std::move(list)), directory_(std::move(directory)),
      sent_(std::make_shared<SentSet>()), node_(std::make_shared<NodeCell>()) {}

Achievements::~Achievements() { detach(); }

// Destroying a std::thread that is still joinable calls std::terminate, so the thread is let go
// first. A second call finds thread_ empty and does nothing.
void Achievements::detach() {
  std::lock_guard lock(thread_mutex_);
  if (thread_ && thread_->joinable()) thread_->detach();
  thread_.reset();
}

std::expected<Started, InstallError> Achievements::start(Config config) {
  auto [message_sender, message_receiver] = channel::make<Message>();
  auto [report_sender, report_receiver] = channel::make<Report>();
  std::optional<std::filesystem::path> directory;
  // Having no directory does not fail the start. directory_ stays empty, and only forget_node and
  // remember_node then answer NoPlace.
  if (auto dir = config.directory()) directory = std::move(*dir);
  // Copies what the handle needs out of config before the thread's lambda takes it.
  std::unique_ptr<Achievements> handle(new Achievements(config.achievements(), std::move(directory)));

  // The runtime is made here so that a failure is the install's error,
  // not a worker that silently never runs.
  std::unique_ptr<asio::io_context> io;
  try {
    io = std::make_unique<asio::io_context>(1);
  } catch (const std::system_error& e) {
    return std::unexpected(InstallError{InstallError::Kind::Thread, e.code().message()});
  } catch (const std::exception& e) {
    return std::unexpected(InstallError{InstallError::Kind::Thread, e.what()});
  }

  try {
    // The lambda owns the receiving end of the messages and the sending end of the reports, so
    // both channels close when the worker ends. It is mutable so that they can be moved on into
    // run.
    std::thread thread([config = std::move(config), messages = std::move(message_receiver),
                        sent = handle->sent_, node = handle->node_,
                        reports = std::move(report_sender), io = std::move(io)]() mutable {
      ::pthread_setname_np(::pthread_self(), kThreadName);
      run(std::move(config), std::move(messages), std::move(sent), std::move(node),
          std::move(reports), std::move(io));
    });
    // No lock is needed for thread_ or sender_ here, as no other thread has the handle yet.
    handle->thread_.emplace(std::move(thread));
  } catch (const std::system_error& e) {
    return std::unexpected(InstallError{InstallError::Kind::Thread, e.code().message()});
  }
  handle->sender_.emplace(std::move(message_sender));
  return Started{std::move(handle), Reports(std::move(report_receiver))};
}

std::expected<void, Refused> Achievements::try_unlock(std::string_view text) {
  auto id = AchievementId::from_str(text);
  if (!id) return std::unexpected(Refused{Refused::Kind::NotAnId, std::string(text)});
  if (list_.get(*id) == nullptr) return std::unexpected(Refused{Refused::Kind::NotListed, std::string(text)});
  // Held until the send is decided. Otherwise a second call with the same id could find it in the
  // set and report success just before a failed send takes it out again. This mutex is taken
  // before sender_mutex_; keep that order.
  std::lock_guard sent_lock(sent_->mutex);
  // An id already in the set counts as success and queues nothing.
  if (!sent_->ids.insert(*id).second) return {};
  std::lock_guard sender_lock(sender_mutex_);
  if (!sender_ || !sender_->send(Message{message::Unlock{*id}})) {
    sent_->ids.erase(*id);
    return std::unexpected(Refused{Refused::Kind::Finished, {}});
  }
  return {};
}

void Achievements::send(Message message) {
  std::lock_guard lock(sender_mutex_);
  if (sender_) (void)sender_->send(std::move(message));
}

std::expected<void, SettingsError> Achievements::forget_node() const {
  if (!directory_) return std::unexpected(SettingsError{SettingsError::Kind::NoPlace, {}, {}, {}});
  return files::forget_remembered(*directory_);
}

// The address is written first: if that fails the token is not written, and if the token fails the
// address stays remembered. Without a token, no token is written.
std::expected<void, SettingsError> Achievements::remember_node(
    std::string_view address, const std::optional<std::string>& token) const {
  if (!directory_) return std::unexpected(SettingsError{SettingsError::Kind::NoPlace, {}, {}, {}});
  if (auto written = files::write_remembered(*directory_, address); !written) return written;
  if (token) return files::write_token(*directory_, address, *token);
  return {};
}

std::optional<NodeInUse> Achievements::node_in_use() const {
  std::lock_guard lock(node_->mutex);
  return node_->node;
}

// True when nothing is left to wait for, false when the limit passes or the worker ends without a
// reply. After a time-out the sender is gone all the same, so later unlocks are refused and a
// later finish returns true at once.
bool Achievements::finish(std::chrono::milliseconds limit) {
  std::optional<channel::Sender<Message>> sender;
  {
    std::lock_guard lock(sender_mutex_);
    // Taken out under the lock and used outside it, so that a concurrent try_unlock is refused at
    // once instead of blocking for the whole wait.
    sender.swap(sender_);
  }
  if (!sender) return true;
  std::promise<void> reply;
  std::future<void> replied = reply.get_future();
  if (!sender->send(Message{message::Finish{std::move(reply)}})) return true;
  if (replied.wait_for(limit) != std::future_status::ready) return false;
  // A broken promise also makes the future ready; only get tells it apart from a real reply.
  try {
    replied.get();
  } catch (const std::future_error&) {
    return false;  // the worker went without a reply
  }
  std::optional<std::thread> thread;
  {
    std::lock_guard lock(thread_mutex_);
    thread.swap(thread_);
  }
  // Short, since the worker leaves its loop right after replying.
  if (thread && thread->joinable()) thread->join();
  return true;
}

// [SECTION] The installed handle

std::expected<Reports, InstallError> install(Config config) {
  // The handle is complete before it is published, so other threads never see one without its
  // sender.
  auto started = Achievements::start(std::move(config));
  if (!started) return std::unexpected(started.error());
  Achievements* expected = nullptr;
  // Only the first install swaps out the null. The release half pairs with the acquire load in
  // installed(), making the handle's fields visible to the thread that reads the pointer.
  if (!INSTALLED.compare_exchange_strong(expected, started->handle.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
    // The new worker finds its channel closed when the handle drops its
    // sender, and ends without a batch; its thread is not joined.
    started->handle->detach();
    return std::unexpected(InstallError{InstallError::Kind::Installed, {}});
  }
  (void)started->handle.release();  // lives until the process ends
  return std::move(started->reports);
}

namespace {
Achievements* installed() { return INSTALLED.load(std::memory_order_acquire); }
SettingsError not_installed() {
  return SettingsError{SettingsError::Kind::NotInstalled, {}, {}, {}};
}
}  // namespace

bool finish(std::chrono::milliseconds limit) {
  Achievements* handle = installed();
  return handle == nullptr || handle->finish(limit);
}

void check_node() {
  if (Achievements* handle = installed()) handle->check_node();
}

void allow_guest() {
  if (Achievements* handle = installed()) handle->allow_guest();
}

std::expected<void, SettingsError> forget_node() {
  Achievements* handle = installed();
  if (handle == nullptr) return std::unexpected(not_installed());
  return handle->forget_node();
}

std::expected<void, SettingsError> remember_node(std::string_view address,
                                                 const std::optional<std::string>& token) {
  Achievements* handle = installed();
  if (handle == nullptr) return std::unexpected(not_installed());
  return handle->remember_node(address, token);
}

// nullopt means either no installed handle or no node in the cell yet.
std::optional<NodeInUse> node_in_use() {
  Achievements* handle = installed();
  if (handle == nullptr) return std::nullopt;
  return handle->node_in_use();
}

}  // namespace native

// [SECTION] The game's calls

void unlock(std::string_view id) {
  native::Achievements* handle = native::INSTALLED.load(std::memory_order_acquire);
  if (handle == nullptr) return;
  if (auto sent = handle->try_unlock(id); !sent) {
    std::cerr << "orvale: " << sent.error().message() << '\n' << std::flush;
  }
}

void quit() {
  (void)native::finish(std::chrono::seconds(3));
  // std::_Exit need not flush any stream, so buffered output is written out here.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Not exit: static destructors would run under a worker still running.
  std::_Exit(0);
}

// The results are views, so the text must outlive them. " first-win | First win" gives
// "first-win"; a line without a bar is taken whole, as find then returns npos.
std::vector<std::string_view> listed_ids(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::string_view line : base::split_lines(text)) {
    line = base::trim(line);
    if (line.empty() || line.starts_with('#')) continue;
    out.push_back(base::trim(line.substr(0, line.find('|'))));
  }
  return out;
}

namespace {
std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (const std::string_view part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}
}  // namespace

// Malformed ids are reported first and alone; missing ones are looked for only when every listed
// id is well formed. With a and b listed and a and c in the game, the error names c; the unused b
// is accepted.
std::expected<void, std::string> check_ids(std::string_view achievements_text,
                                           const std::vector<std::string>& game_ids) {
  const std::vector<std::string_view> listed = listed_ids(achievements_text);
  std::vector<std::string_view> bad;
  for (const std::string_view id : listed) {
    if (!native::AchievementId::from_str(id)) bad.push_back(id);
  }
  if (!bad.empty()) {
    return std::unexpected(
        fmt::format("achievements.txt lists ids that are not 1 to {} lowercase letters, digits and "
                    "dashes: {}",
                    64, joined(bad)));
  }
  std::vector<std::string_view> missing;
  // Bound by reference because missing keeps views of these strings; a copy would be gone before
  // joined reads them.
  for (const std::string& id : game_ids) {
    bool found = false;
    for (const std::string_view l : listed) found = found || l == id;
    if (!found) missing.push_back(id);
  }
  if (!missing.empty()) return std::unexpected("achievements.txt does not list: " + joined(missing));
  return {};
}

}  // namespace orvale::play
