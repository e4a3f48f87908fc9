// The running copy's inbox of links: what the system hands over, kept in
// order and fanned out to the listeners on the event thread. Each front end
// only feeds it the start-up link and the links later starts hand over.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/lifetime.h"
#include "ports.h"

namespace qav {

class LinkInbox : public UrlSchemeHandler {
 public:
  // Queues a task on the event thread, after the current step, in order.
  using Post = std::function<void(std::function<void()>)>;
  // Runs around the fan-out of every link (the tests watch each handling
  // through it). `deliver` calls the listeners with `link`.
  using DeliveryWrapper =
      std::function<void(const std::string& link, const std::function<void()>& deliver)>;

  explicit LinkInbox(Post post);
  explicit LinkInbox(EventLoop& loop);
  ~LinkInbox() override = default;
  LinkInbox(const LinkInbox&) = delete;
  LinkInbox& operator=(const LinkInbox&) = delete;

  // The link this copy was started with ("" for none). A start-up question
  // put before it is set hears nullopt: this copy cannot tell.
  void setStartupLink(std::string link);

  // A link handed over by a later start, byte for byte. It reaches the
  // listeners through the loop, never before the start-up link has been
  // answered, and is held while no one listens.
  void deliver(std::string link);

  // Links taken in and not yet handed to a listener.
  bool deliveriesPending() const { return undelivered_ > 0; }

  void setDeliveryWrapper(DeliveryWrapper wrapper) { wrapper_ = std::move(wrapper); }

  void addListener(UrlSchemeListener* listener) override;
  void removeListener(UrlSchemeListener* listener) override;
  // The start-up link comes first: links handed over meanwhile follow it.
  void requestStartupLink(std::function<void(std::optional<std::string>)> answer) override;

 private:
  void postHere(std::function<void()> task);
  void arrive(std::string link);
  void fanOut(const std::string& link);
  void flushHeld();
  bool canDeliver() const { return startupAnswered_ && !listeners_.empty(); }

  Post post_;
  std::optional<std::string> startupLink_;
  std::vector<UrlSchemeListener*> listeners_;
  std::vector<std::string> held_;  // arrived before the start-up answer or any listener
  bool startupAnswered_ = false;
  std::size_t undelivered_ = 0;
  DeliveryWrapper wrapper_;
  // Tasks still queued when the inbox is gone are dropped.
  LifetimeToken lifetime_;
};

}  // namespace qav
